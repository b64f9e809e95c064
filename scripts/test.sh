#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
# Tests are forced on: the demo may have configured the same folder without them.
./scripts/build.sh -DMAROVANE_BUILD_TESTS=ON -DMAROVANE_BUILD_HOST=ON "$@"

build_dir="${MAROVANE_BUILD_DIR:-build}"

# The editor tests once more in a checked (debug) build, where the framework's
# assertions and leak checks are compiled in: any of them fails the test.
checked_dir="$build_dir/checked"
cmake -G Ninja -S . -B "$checked_dir" -DCMAKE_BUILD_TYPE=Debug -DMAROVANE_BUILD_TESTS=ON \
    -DMAROVANE_BUILD_HOST=OFF -DMAROVANE_EDITOR_TESTS_ONLY=ON > /dev/null
cmake --build "$checked_dir" --parallel "$(nproc)" --target marovane_editor_tests
ctest --test-dir "$checked_dir" --output-on-failure --no-tests=error --parallel "$(nproc)" --timeout 300

# Pictures of the window from the built bundle, for people to look at.
./scripts/editor-shots.sh

# Every test of the main build last, so the run ends with its summary.
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --parallel "$(nproc)" --timeout 300
