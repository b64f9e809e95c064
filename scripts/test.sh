#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
# Tests are forced on: the demo may have configured the same folder without them.
./scripts/build.sh -DMAROVANE_BUILD_TESTS=ON -DMAROVANE_BUILD_HOST=ON "$@"

build_dir="${MAROVANE_BUILD_DIR:-build}"
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --parallel "$(nproc)" --timeout 300
