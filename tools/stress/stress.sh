#!/usr/bin/env bash
# A stress run of the built plug-in in the headless host (tools/host/Stress.h):
# eight instances in one process, leader and followers, random block sizes (0
# and 1 among them), transport stops, jumps, loops and tempo changes,
# automation of every parameter, state saves and restores while playing
# (damaged ones among them), sample-rate changes and, on a virtual display,
# editor windows opening and closing. It fails on a note left sounding, a
# note struck twice, an event that is no note on channels 1-4, a crash, a
# hang, or a framework assertion.
#
#   tools/stress/stress.sh [--build DIR] [--rounds N] [--seeds "1 2 3"] [--instances N]
#
# The host and the bundle come from DIR (build/). When DIR/checked holds a
# bundle (the checked debug build of scripts/test.sh), that one is loaded, so
# the framework's assertions are compiled in and any of them fails the run.
# A sanitizer build (build-address) runs host and bundle under its sanitizers.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The plug-in's web services (update check, heartbeat) go to a closed local
# port: nothing here reaches out to the network.
export MAROVANE_WEB_HOST="${MAROVANE_WEB_HOST:-http://127.0.0.1:9}"

build_dir=build
rounds=10000
seeds="1 2 3"
instances=8
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build_dir="$2"; shift 2 ;;
        --rounds) rounds="$2"; shift 2 ;;
        --seeds) seeds="$2"; shift 2 ;;
        --instances) instances="$2"; shift 2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

host="$build_dir/tools/host/marovane-host"
bundle=""
for candidate in "$build_dir"/checked/Marovane_artefacts/*/VST3/Marovane.vst3 "$build_dir"/Marovane_artefacts/*/VST3/Marovane.vst3; do
    if [ -z "$bundle" ] && [ -d "$candidate" ]; then
        bundle="$candidate"
    fi
done
if [ ! -x "$host" ] || [ -z "$bundle" ]; then
    echo "stress: build the host and the plug-in first (./scripts/build.sh)" >&2
    exit 2
fi

# The instances share sync, settings and MCP files below HOME: a home of
# each seed's own keeps other runs and the user's files out of it (a leader
# record left by the run before would still be live for a few seconds).
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

display=()
editors=()
if command -v xvfb-run > /dev/null; then
    display=(xvfb-run -a -s "-screen 0 1280x1024x24")
    editors=(--editors)
fi

# The framework assertions of a log. When the last instance goes, JUCE shuts
# itself down inside the module on the host's thread, which is not the
# module's message thread on Linux, and deletes its image cache, whose timer
# is still running, there: that one assertion is JUCE's own and not counted.
assertions() {
    awk '/^stress: +[0-9.]+ s: unloading$/ { unloading = 1 }
         /JUCE Assertion failure/ && ! (unloading && /juce_Timer.cpp:325/)' "$1"
}

echo "stress: $bundle"
failed=0
for seed in $seeds; do
    log="$home/stress-$seed.log"
    mkdir -p "$home/$seed"
    status=0
    # timeout is the host's own parent, so a host that hangs (even on its
    # way out) is ended and counted as a failure.
    HOME="$home/$seed" "${display[@]}" timeout --kill-after=10 900 "$host" --stress "$rounds" --instances "$instances" --seed "$seed" "${editors[@]}" \
        --load-xml "$(pwd)/examples/demo-project.xml" "$bundle" > "$log" 2>&1 || status=$?
    grep '^stress:' "$log" | grep -Ev '^stress: +[0-9.]+ s: unloading$' || true
    if [ $status -ne 0 ]; then
        echo "stress: seed $seed FAILED (exit status $status)" >&2
        tail -40 "$log" >&2
        failed=1
    elif [ -n "$(assertions "$log")" ]; then
        echo "stress: seed $seed FAILED: framework assertions" >&2
        assertions "$log" | sort | uniq -c >&2
        failed=1
    fi
done
exit $failed
