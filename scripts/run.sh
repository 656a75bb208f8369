#!/usr/bin/env bash
# Installs what is needed, builds the release preset and starts the client.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
exec build/release/bin/Pelmora "$@"
