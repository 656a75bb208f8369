#!/usr/bin/env bash
# Makes the reference pictures of the picture test anew
# (tests/pelmora_pictures/reference/*.png) from what the windows show now,
# on the headless backend and, for the x11-*.png ones, under Xvfb.
# Run it on purpose after a change to a window's look, then look at the
# pictures (git diff shows which changed) before committing them.
# Usage: scripts/update-pictures.sh [--build-dir DIR] [gtest filter]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/debug
if [ "${1:-}" = "--build-dir" ]; then build="$2"; shift 2; fi
filter="${1:-*}"
if [ ! -d "$build" ]; then scripts/build.sh debug; fi
cmake --build "$build" --target test_pelmora_pictures test_pelmora_pictures_x11 PelmoraTestService VelourUIExternal
mkdir -p "$build/test-runtime" && chmod 700 "$build/test-runtime"
PELMORA_PICTURES_UPDATE=1 VELOUR_BACKEND=headless XDG_RUNTIME_DIR="$(cd "$build" && pwd)/test-runtime" \
  "$build/bin/test_pelmora_pictures" --gtest_filter="$filter"
# The x11-*.png ones: the gtk backend on an Xvfb of the test's own.
PELMORA_PICTURES_UPDATE=1 VELOUR_BACKEND=gtk GDK_SCALE=1 XDG_RUNTIME_DIR="$(cd "$build" && pwd)/test-runtime" \
  "$build/bin/test_pelmora_pictures_x11" --gtest_filter="$filter"
git status --short tests/pelmora_pictures/reference
