#!/usr/bin/env bash
# Installs what is needed, builds the debug preset and runs every test.
# VELOUR_TEST_PRESET=asan runs the same tests under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
preset="${VELOUR_TEST_PRESET:-debug}"
scripts/build.sh "$preset"
cd "build/$preset"
ctest --output-on-failure -j "$(nproc)" --timeout 300
