#!/usr/bin/env bash
# Configures and builds one preset (debug, release, asan, bench, clang, fuzz).
# clang: everything with clang 16, warnings as errors. fuzz: the fuzz targets
# (clang with libFuzzer and the sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-debug}"
jobs="${VELOUR_BUILD_JOBS:-$(nproc)}"
case "$preset" in
  clang)
    cmake --preset clang -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
    cmake --build build/clang -j "$jobs" ;;
  fuzz)
    cmake --preset fuzz >/dev/null
    cmake --build build/fuzz -j "$jobs" --target fuzzers ;;
  *)
    cmake --preset "$preset" >/dev/null
    cmake --build "build/$preset" -j "$jobs" ;;
esac
