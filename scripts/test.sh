#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
#
#   ./scripts/test.sh                       the normal build in build/
#   ./scripts/test.sh --sanitize thread     everything under ThreadSanitizer in build-thread/
#                                           (also: address, which is AddressSanitizer with
#                                           UndefinedBehaviorSanitizer, and undefined alone);
#                                           runs every test
#   --labels 'engine|processor'             only the tests with these ctest labels
# The main build (not a sanitizer's) also builds the benchmarks, without
# running them.
# Other arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitizer=""
labels=""
cmake_args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --sanitize) sanitizer="$2"; shift 2 ;;
        --labels) labels="$2"; shift 2 ;;
        *) cmake_args+=("$1"); shift ;;
    esac
done

# MAROVANE_BUILD_JOBS limits the parallel build jobs and tests (default: every core).
jobs="${MAROVANE_BUILD_JOBS:-$(nproc)}"
ctest_args=(--output-on-failure --no-tests=error --parallel "$jobs" --timeout 300)
if [ -n "$sanitizer" ]; then
    export MAROVANE_BUILD_DIR="${MAROVANE_BUILD_DIR:-build-$sanitizer}"
    cmake_args+=(-DMAROVANE_SANITIZE="$sanitizer" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
    suppressions="$(pwd)/scripts/sanitizer-suppressions/$sanitizer.supp"
    case "$sanitizer" in
        thread)    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$suppressions ${TSAN_OPTIONS:-}" ;;
        address)   export ASAN_OPTIONS="detect_leaks=0 ${ASAN_OPTIONS:-}" ;;
    esac
    # UndefinedBehaviorSanitizer rides along with "address"; any report fails.
    export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 suppressions=$(pwd)/scripts/sanitizer-suppressions/undefined.supp ${UBSAN_OPTIONS:-}"
fi
if [ -n "$labels" ]; then
    ctest_args+=(-L "$labels")
fi

# What this run leaves running is ended when it ends, however it ends: under
# a sanitizer, a child that JUCE forks for its dark-mode query can spin on the
# sanitizer's allocator lock and never reach its exec, a copy of a test
# binary busy for good. Several worktrees test on one machine at once, so a
# leftover is told by a mark that every process of this run, and only of this
# run, carries in its environment (a forked child keeps its parent's).
run_mark="MAROVANE_TEST_RUN=$$.$(date +%s%N).$RANDOM"
export MAROVANE_TEST_RUN="${run_mark#*=}"
marked_processes() {
    # One grep reads every environment it may (others' are not readable).
    grep -lszxF -- "$run_mark" /proc/[0-9]*/environ | sed -E 's|^/proc/([0-9]+)/environ$|\1|' | grep -vx "$$" || true
}
end_leftovers() {
    # The helpers that look must not carry the mark themselves.
    unset MAROVANE_TEST_RUN
    [ -d /proc/self ] || return 0
    local leftovers pid deadline
    leftovers="$(marked_processes)"
    [ -n "$leftovers" ] || return 0
    echo "Ending what this run left running:" >&2
    for pid in $leftovers; do
        echo "  $pid $(tr '\0' ' ' < "/proc/$pid/cmdline" 2> /dev/null | cut -c1-200)" >&2
        kill -TERM "$pid" 2> /dev/null || true
    done
    # A bounded wait, then the ones still there are killed.
    deadline=$((SECONDS + 5))
    while [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.2
        leftovers="$(marked_processes)"
        [ -n "$leftovers" ] || return 0
    done
    for pid in $leftovers; do
        kill -KILL "$pid" 2> /dev/null || true
    done
}
trap end_leftovers EXIT

# The benchmarks (tools/bench) are built, never run, so that a change that
# breaks one fails here: they link the libraries the tests link, which adds
# a few seconds with a warm ccache. A sanitizer build leaves them out.
bench_args=()
if [ -z "$sanitizer" ]; then
    bench_args=(-DMAROVANE_BUILD_BENCHMARKS=ON)
fi

./scripts/setup.sh
# Tests are forced on: the demo may have configured the same folder without them.
# Warnings in our own code fail the build here (JUCE's own sources are not
# held to it).
./scripts/build.sh -DMAROVANE_BUILD_TESTS=ON -DMAROVANE_BUILD_HOST=ON -DMAROVANE_WARNINGS_AS_ERRORS=ON \
    "${bench_args[@]}" "${cmake_args[@]}"

build_dir="${MAROVANE_BUILD_DIR:-build}"

# A plain run (no sanitizer, no label filter) also runs the editor tests in a
# checked (debug) build, where the framework's assertions and leak checks are
# compiled in (any of them fails the test), and paints the window pictures.
if [ -z "$sanitizer" ] && [ -z "$labels" ]; then
    checked_dir="$build_dir/checked"
    cmake -G Ninja -S . -B "$checked_dir" -DCMAKE_BUILD_TYPE=Debug -DMAROVANE_BUILD_TESTS=ON \
        -DMAROVANE_BUILD_HOST=OFF -DMAROVANE_EDITOR_TESTS_ONLY=ON -DMAROVANE_WARNINGS_AS_ERRORS=ON > /dev/null
    # The bundle of that build is what the stress run loads: assertions on.
    cmake --build "$checked_dir" --parallel "$jobs" --target marovane_editor_tests Marovane_VST3
    ctest --test-dir "$checked_dir" --output-on-failure --no-tests=error --parallel "$jobs" --timeout 300

    # Pictures of the window from the built bundle, for people to look at.
    ./scripts/editor-shots.sh

    # The window from the built bundle in a real window on a virtual display,
    # driven as a person drives it (tools/scenarios), when the tools for it are
    # installed (scripts/setup.sh installs them).
    if command -v xvfb-run > /dev/null && command -v xdotool > /dev/null && command -v import > /dev/null \
        && command -v xclip > /dev/null; then
        echo "Window scenarios:"
        # The output is kept so that a failure's reasons can be repeated at the
        # end of the run, where a CI log that shows only its tail has them.
        scenarios_ran=1
        ./scripts/scenarios.sh --build "$build_dir" 2>&1 | tee "$build_dir/scenarios-output.txt" \
            || scenarios_failed=1
    else
        echo "Window scenarios skipped: they need xvfb-run, xdotool, import (ImageMagick) and xclip"
    fi
fi

# The host stress run (tools/stress): the plain run loads the checked build's
# bundle, the address sanitizer run its own.
if [ -z "$labels" ] && { [ -z "$sanitizer" ] || [ "$sanitizer" = address ]; }; then
    echo "Host stress run:"
    ./tools/stress/stress.sh --build "$build_dir" 2>&1 | tee "$build_dir/stress-output.txt" || stress_failed=1
fi

# Every test of the main build last, so the run ends with its summary.
ctest --test-dir "$build_dir" "${ctest_args[@]}"

if [ "${stress_failed:-0}" -ne 0 ]; then
    echo "The host stress run failed; the end of its output:" >&2
    tail -n 40 "$build_dir/stress-output.txt" >&2
    exit 1
fi

# A scenario that passed only on its second run does not fail the run, but
# is named at its end, where it is seen and counted.
if [ "${scenarios_ran:-0}" -ne 0 ] && grep -q "ok on the second run" "$build_dir/scenarios-output.txt"; then
    echo "Window scenarios that passed only on a second run:" >&2
    grep "ok on the second run" "$build_dir/scenarios-output.txt" >&2
fi

if [ "${scenarios_failed:-0}" -ne 0 ]; then
    echo "Window scenarios failed; their output:" >&2
    tail -n 200 "$build_dir/scenarios-output.txt" >&2
    echo "Window scenarios failed: see $build_dir/shots/index.html and $build_dir/shots/scenarios.log" >&2
    exit 1
fi
