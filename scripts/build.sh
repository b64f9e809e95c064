#!/usr/bin/env bash
# Configures and builds into ./build (Release). Extra arguments go to cmake's
# configure step, e.g. ./scripts/build.sh -DMAROVANE_BUILD_BENCHMARKS=ON
# MAROVANE_BUILD_JOBS limits the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${MAROVANE_BUILD_DIR:-build}"
cmake -G Ninja -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build_dir" --parallel "${MAROVANE_BUILD_JOBS:-$(nproc)}"
