#!/usr/bin/env bash
# Memory of one plug-in instance that holds a large project: 32 sections of
# progressions as long as a section keeps (16384 characters, some 3000 chords
# each), in every voicing with the arrangement switches on. The headless host
# loads the built bundle with that state, lets it settle (the background
# compile done) and reads its resident memory; the same with an empty
# instance; the difference is what the project costs.
#
# Goal: at most 40 MB above an empty instance.
#
#   tools/bench/memory/project-memory.sh [--runs N]
#
# MAROVANE_BUILD_DIR picks the build folder (build). Linux only.
set -euo pipefail
cd "$(dirname "$0")/../../.."

runs=3
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="$2"; shift 2 ;;
        *) echo "usage: $0 [--runs N]" >&2; exit 2 ;;
    esac
done

build="${MAROVANE_BUILD_DIR:-build}"
host="$build/tools/host/marovane-host"
bundle="$build/Marovane_artefacts/Release/VST3/Marovane.vst3"
for file in "$host" "$bundle"; do
    if [ ! -e "$file" ]; then
        echo "missing $file: build first (./scripts/build.sh)" >&2
        exit 2
    fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$work/large-project.xml" <<'PY'
import sys
from xml.sax.saxutils import quoteattr

progressions = [
    "Cmaj7 Am7 Dm7 G7 Em7 A7 Dm9 G13 Cmaj9 Am9 Dm7 G7sus4 Em7 A7b9 Dm7 G7",
    "Fmaj7 Em7 Dm7 Cmaj7 Bbmaj7 Am7 Gm7 C7 Fmaj9 Em7 A7 Dm9 Gm7 C9 Fmaj7 C7",
    "Am7 F G Em Am7 Dm7 E7 Am Fmaj7 G6 Em7 Am9 Dm11 E7#9 Am7 E7",
    "Dm9 G13 Cmaj9 A7alt Dm9 G13 Em7 A7 Dm7 Db7 Cmaj7 C6/9 Fmaj7 Bm7b5 E7 Am7",
]
voicings = ["None", "First Inversion", "Smooth", "Guitarist", "Pianist", "Bassist", "Jazz"]

def filled(progression, limit=16384):
    tokens = progression.split()
    text, i = "", 0
    while True:
        token = tokens[i % len(tokens)]
        longer = token if not text else text + " " + token
        if len(longer) > limit:
            return text
        text, i = longer, i + 1

sections = []
for i in range(32):
    voicing = voicings[i % len(voicings)]
    attributes = {
        "name": "Section %d" % (i + 1),
        "progression": filled(progressions[i % len(progressions)]),
        "voicing": voicing, "bassVoicing": voicing, "bodyVoicing": voicing, "shimmerVoicing": voicing,
        "bassMotion": ["Strict", "Balanced", "Moving"][i % 3],
        "baseOctave": "3",
        "arrangeBassAddOctave": "1", "arrangeBassAddFifth": "1", "arrangeBodyWithShimmer": "1",
        "arrangeShimmerTopNoteEnabled": "1", "arrangeShimmerColorNotesEnabled": "1",
        "scale": "Major", "rootKey": "C", "suggestedBpm": "100-110 BPM",
    }
    sections.append("<Section " + " ".join("%s=%s" % (k, quoteattr(v)) for k, v in attributes.items()) + "/>")

state = ('<MarovaneState><PersistentState progression=%s selectedSectionViewIndex="0">'
         '<Sections><SectionChain>%s</SectionChain></Sections></PersistentState></MarovaneState>'
         % (quoteattr(filled(progressions[0])), "".join(sections)))
open(sys.argv[1], "w").write(state)
PY

kib() {
    # "memory: resident N KiB, heap N KiB, settled after N ms"
    HOME="$work/home" "$host" "$@" --memory "$bundle" | sed -n 's/^memory: resident \([0-9]*\) KiB, heap \([0-9]*\) KiB, \(.*\)$/\1 \2 \3/p'
}

mkdir -p "$work/home"
echo "load: $(uptime)"
printf '%-8s %14s %14s %14s %14s   %s\n' run "empty (KiB)" "large (KiB)" "difference" "heap diff" "large project"
for run in $(seq 1 "$runs"); do
    read -r empty_rss empty_heap _ <<< "$(kib)"
    read -r large_rss large_heap settled <<< "$(kib --load-xml "$work/large-project.xml")"
    printf '%-8s %14d %14d %11.1f MB %11.1f MB   %s\n' "$run" "$empty_rss" "$large_rss" \
        "$(echo "($large_rss - $empty_rss) * 1024 / 1000000" | bc -l)" "$(echo "($large_heap - $empty_heap) * 1024 / 1000000" | bc -l)" "$settled"
done
