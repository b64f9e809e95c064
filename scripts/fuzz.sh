#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang in build-fuzz/ and runs
# each for a while, seeded with its corpus and dictionary.
#
#   ./scripts/fuzz.sh                        every target, 30 s each, one after another
#   ./scripts/fuzz.sh --seconds 1800 --parallel 4 mcp settings
#                                            two targets at once, 30 minutes each
#   ./scripts/fuzz.sh --build-only           only configure and build
#
# Targets: json portable preset compile state-chunk sync-file mcp settings
# settings-kept library wrapper-state. Each input gets at most 2 s (libFuzzer's
# -timeout): a slow input is a finding, like a crash.
#
# The build runs MAROVANE_BUILD_JOBS jobs at once (MAROVANE_FUZZ_BUILD_JOBS
# for this build alone; default: every core); --parallel is how many targets
# run at once.
#
# What a run learns stays in build-fuzz/corpus/<target>/; an input that makes
# a target fail is written to build-fuzz/findings/ and the script fails. Keep
# such an input in tests/fuzz/corpus/<target>/ once it is fixed: the normal
# test suite replays those folders.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(json portable preset compile state-chunk sync-file mcp settings settings-kept library wrapper-state)
seconds=30
parallel=1
build_only=0
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --parallel) parallel="$2"; shift 2 ;;
        --build-only) build_only=1; shift ;;
        -*) echo "unknown option $1" >&2; exit 2 ;;
        *) targets+=("$1"); shift ;;
    esac
done
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

if ! command -v clang++ > /dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends clang
fi

build_dir="${MAROVANE_FUZZ_BUILD_DIR:-build-fuzz}"
CC=clang CXX=clang++ cmake -G Ninja -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMAROVANE_BUILD_FUZZERS=ON -DMAROVANE_BUILD_TESTS=OFF -DMAROVANE_BUILD_HOST=OFF > /dev/null
executables=()
for target in "${targets[@]}"; do
    executables+=("marovane_${target//-/_}_fuzzer")
done
cmake --build "$build_dir" --parallel "${MAROVANE_FUZZ_BUILD_JOBS:-${MAROVANE_BUILD_JOBS:-$(nproc)}}" --target "${executables[@]}"
[ "$build_only" = 1 ] && exit 0

mkdir -p "$build_dir/findings" "$build_dir/logs"
export ASAN_OPTIONS="detect_leaks=0 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"

run_one() {
    local target="$1" work="$build_dir/corpus/$1" log="$build_dir/logs/$1.log"
    mkdir -p "$work"
    local status=0
    "$build_dir/tests/fuzz/marovane_${target//-/_}_fuzzer" -max_total_time="$seconds" -timeout=2 -rss_limit_mb=4096 \
        -max_len=65536 -dict="tests/fuzz/dict/$target.dict" -artifact_prefix="$build_dir/findings/$target-" \
        -print_final_stats=1 "$work" "tests/fuzz/corpus/$target" > "$log" 2>&1 || status=$?
    # The last progress line: executions, coverage, features, corpus.
    local last
    last="$(grep -E '^#[0-9]+' "$log" | tail -1 || true)"
    local execs
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    if [ $status -eq 0 ]; then
        echo "$target: ${seconds}s ok, $execs runs: $last"
        # One line per finished run, for tests/fuzz/RUNS.md.
        echo "$(date -u +%Y-%m-%dT%H:%MZ) $target ${seconds}s runs=$execs $(echo "$last" | grep -oE '(cov|ft): [0-9]+|corp: [0-9]+/[0-9a-zA-Z]+' | tr -d ' ' | tr '\n' ' ')" \
            >> "$build_dir/runs.txt"
    else
        echo "$target: FAILED (status $status), see $log and $build_dir/findings/" >&2
        tail -40 "$log" >&2
    fi
    return $status
}

failed=0
pids=()
for target in "${targets[@]}"; do
    run_one "$target" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$parallel" ]; then
        wait "${pids[0]}" || failed=1
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done
exit $failed
