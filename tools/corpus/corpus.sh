#!/usr/bin/env bash
# Records what the plug-in makes of a broad corpus of inputs, or compares a
# build with such a record. A change meant to keep behaviour (code moved
# between files, names changed) must show no difference.
#
#   tools/corpus/corpus.sh record DIR     write the record of the build into DIR
#   tools/corpus/corpus.sh compare DIR    record the build again and diff it with DIR
#
# The record holds: the compiled layers of many progressions in every voicing
# and setting, the state chunks, portable JSON, chord presets and MIDI clips
# of a few states (marovane-corpus), and the MIDI events, MIDI files and
# state of the headless host playing the demo and scripted projects.
# MAROVANE_BUILD_DIR picks the build folder (build).
set -euo pipefail
cd "$(dirname "$0")/../.."

mode="${1:-}"
dir="${2:-}"
if [ -z "$mode" ] || [ -z "$dir" ]; then
    echo "usage: $0 record|compare DIR" >&2
    exit 2
fi

build="${MAROVANE_BUILD_DIR:-build}"
corpus="$build/tools/corpus/marovane-corpus"
host="$build/tools/host/marovane-host"
bundle="$build/Marovane_artefacts/Release/VST3/Marovane.vst3"
for file in "$corpus" "$host" "$bundle"; do
    if [ ! -e "$file" ]; then
        echo "missing $file: build first (./scripts/build.sh -DMAROVANE_BUILD_TESTS=ON)" >&2
        exit 2
    fi
done

record() {
    local out="$1"
    rm -rf "$out"
    mkdir -p "$out"
    local home
    home="$(mktemp -d)"
    # A temporary folder of its own too: the clips are written into one, and
    # runs of other checkouts on the same machine must not write into ours.
    mkdir -p "$home/tmp"
    export TMPDIR="$home/tmp"
    # The sync instance id is new in every run.
    local id='s/syncInstanceId="[0-9a-f]*"/syncInstanceId="ID"/g'

    HOME="$home" "$corpus" compile > "$out/compile.txt"
    HOME="$home" "$corpus" state | sed "$id" > "$out/state.txt"

    host_run() {
        local name="$1"
        shift
        local args=()
        for arg in "$@"; do
            args+=("${arg//@OUT/$out}")
        done
        HOME="$home" "$host" "${args[@]}" "$bundle" 2>&1 | sed "$id" > "$out/host-$name.txt"
    }
    host_run info --info
    host_run demo --load-xml examples/demo-project.xml --summary --play 8 --bpm 100 --midi-out @OUT/demo.mid
    host_run four-chords --load-xml tests/host/projects/four-chords.xml --play 4
    host_run scripted --load-xml examples/demo-project.xml --play 6 --bpm 97 --block 256 --start 2 \
        --set 40:"Output Layer"=Bass --set 120:"Output Layer"=All --set 300:"Body Legato"=Off \
        --set 330:"Body Voicing"=Jazz --set 360:"Shimmer Voicing"=Guitarist \
        --transport 200:stop --transport 260:seek=8 --transport 261:play --midi-out @OUT/scripted.mid
    host_run stopped --load-xml tests/host/projects/four-chords.xml --stopped --transport 86:play --transport 300:stop \
        --transport 340:play --play 3
    host_run every-voicing --load-xml tests/host/projects/every-voicing.xml --play 49 --set 1206:Section="First Inversion" \
        --set 2412:Section=Smooth --set 3618:Section=Guitarist --set 4824:Section=Pianist --set 6030:Section=Bassist \
        --set 7236:Section=Jazz --midi-out @OUT/every-voicing.mid
    host_run sections --load-xml examples/demo-project.xml --wait 300 --play 12 --set 300:Section="B - Chorus" --set 900:Section="A - Verse" \
        --set 1000:"Output Layer"="Body + Shimmer" --set 1100:"Sync Mode"=Leader --print-state
    host_run state --load-xml examples/demo-project.xml --print-state
    rm -rf "$home"
}

case "$mode" in
    record)
        record "$dir"
        echo "recorded $(cat "$dir"/*.txt | wc -l) lines into $dir"
        ;;
    compare)
        fresh="$(mktemp -d)"
        record "$fresh"
        if diff -r "$dir" "$fresh" > "$fresh.diff"; then
            echo "corpus: no difference ($(cat "$fresh"/*.txt | wc -l) lines)"
            rm -rf "$fresh" "$fresh.diff"
        else
            echo "corpus: DIFFERENT (first lines below; all of it in $fresh.diff)"
            head -40 "$fresh.diff"
            exit 1
        fi
        ;;
    *)
        echo "usage: $0 record|compare DIR" >&2
        exit 2
        ;;
esac
