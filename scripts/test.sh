#!/usr/bin/env bash
# Installs what is needed, builds the asan preset (clang under the address and
# undefined-behaviour sanitizers, with the fuzz targets) and runs every test
# there. VELOUR_TEST_PRESET=debug runs the same tests built by gcc, unchecked.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
preset="${VELOUR_TEST_PRESET:-asan}"
scripts/build.sh "$preset"
cd "build/$preset"
ctest --output-on-failure -j "$(nproc)" --timeout 300
