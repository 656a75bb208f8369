#!/usr/bin/env bash
# Configures and builds one preset (debug, release, asan, bench).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-debug}"
cmake --preset "$preset" >/dev/null
cmake --build "build/$preset" -j "$(nproc)"
