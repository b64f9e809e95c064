#!/usr/bin/env bash
# Memory of one plug-in instance that holds a large project: 32 sections of
# progressions as long as a section keeps (16384 characters, some 3000 chords
# each), in every voicing with the arrangement switches on. Each figure comes
# from a fresh headless host process that loads the built bundle, as a user
# meets it, and is its resident memory once the plug-in has settled (the
# background compile done) minus that of an empty instance:
#
#   1 load         the large project loaded once
#   10 replaced    then replaced by another large project ten times over, each
#                  in another key with the voicings in another order, so
#                  nothing of the one before can be reused (the plug-in settles
#                  between two loads, as when a user opens one after another)
#   then empty     and after those, an empty project loaded
#
# Goal: at most 40 MB above an empty instance after 1 load and after 10
# replacements.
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

replacements=10
python3 - "$work" "$replacements" <<'PY'
import re
import sys
from xml.sax.saxutils import quoteattr

folder, replacements = sys.argv[1], int(sys.argv[2])

progressions = [
    "Cmaj7 Am7 Dm7 G7 Em7 A7 Dm9 G13 Cmaj9 Am9 Dm7 G7sus4 Em7 A7b9 Dm7 G7",
    "Fmaj7 Em7 Dm7 Cmaj7 Bbmaj7 Am7 Gm7 C7 Fmaj9 Em7 A7 Dm9 Gm7 C9 Fmaj7 C7",
    "Am7 F G Em Am7 Dm7 E7 Am Fmaj7 G6 Em7 Am9 Dm11 E7#9 Am7 E7",
    "Dm9 G13 Cmaj9 A7alt Dm9 G13 Em7 A7 Dm7 Db7 Cmaj7 C6/9 Fmaj7 Bm7b5 E7 Am7",
]
voicings = ["None", "First Inversion", "Smooth", "Guitarist", "Pianist", "Bassist", "Jazz"]
names = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"]
pitch = {"C": 0, "C#": 1, "Db": 1, "D": 2, "D#": 3, "Eb": 3, "E": 4, "F": 5, "F#": 6, "Gb": 6,
         "G": 7, "G#": 8, "Ab": 8, "A": 9, "A#": 10, "Bb": 10, "B": 11}

def transposed(progression, semitones):
    # Roots and slash basses move; "C6/9" keeps its "/9".
    def note(name):
        return names[(pitch[name] + semitones) % 12]
    def chord(token):
        m = re.fullmatch(r"([A-G][b#]?)(.*?)(?:/([A-G][b#]?))?", token)
        return note(m.group(1)) + m.group(2) + ("/" + note(m.group(3)) if m.group(3) else "")
    return " ".join(chord(token) for token in progression.split())

def filled(progression, limit=16384):
    tokens = progression.split()
    text, i = "", 0
    while True:
        token = tokens[i % len(tokens)]
        longer = token if not text else text + " " + token
        if len(longer) > limit:
            return text
        text, i = longer, i + 1

def project(number):
    sections = []
    for i in range(32):
        voicing = voicings[(i + number) % len(voicings)]
        attributes = {
            "name": "Section %d" % (i + 1),
            "progression": filled(transposed(progressions[i % len(progressions)], number)),
            "voicing": voicing, "bassVoicing": voicing, "bodyVoicing": voicing, "shimmerVoicing": voicing,
            "bassMotion": ["Strict", "Balanced", "Moving"][i % 3],
            "baseOctave": "3",
            "arrangeBassAddOctave": "1", "arrangeBassAddFifth": "1", "arrangeBodyWithShimmer": "1",
            "arrangeShimmerTopNoteEnabled": "1", "arrangeShimmerColorNotesEnabled": "1",
            "scale": "Major", "rootKey": names[number % 12], "suggestedBpm": "100-110 BPM",
        }
        sections.append("<Section " + " ".join("%s=%s" % (k, quoteattr(v)) for k, v in attributes.items()) + "/>")
    return ('<MarovaneState><PersistentState progression=%s selectedSectionViewIndex="0">'
            '<Sections><SectionChain>%s</SectionChain></Sections></PersistentState></MarovaneState>'
            % (quoteattr(filled(transposed(progressions[0], number))), "".join(sections)))

for number in range(replacements + 1):
    open("%s/large-project-%d.xml" % (folder, number), "w").write(project(number))
open(folder + "/empty-project.xml", "w").write("<MarovaneState><PersistentState/></MarovaneState>")
PY

kib() {
    # "memory: resident N KiB, heap N KiB, settled after N ms"
    HOME="$work/home" "$host" "$@" --memory "$bundle" | sed -n 's/^memory: resident \([0-9]*\) KiB, heap \([0-9]*\) KiB, \(.*\)$/\1 \2 \3/p'
}

mb() {
    echo "($1 - $2) * 1024 / 1000000" | bc -l
}

replaced=(--load-xml "$work/large-project-0.xml")
for number in $(seq 1 "$replacements"); do
    replaced+=(--replace-xml "$work/large-project-$number.xml")
done

mkdir -p "$work/home"
echo "load: $(uptime)"
echo "resident memory above an empty instance, MB (heap in use above it in brackets)"
printf '%-6s %12s %18s %18s %18s   %s\n' run "empty (KiB)" "1 load" "$replacements replaced" "then empty" "settled (last)"
for run in $(seq 1 "$runs"); do
    read -r empty_rss empty_heap _ <<< "$(kib)"
    read -r once_rss once_heap _ <<< "$(kib --load-xml "$work/large-project-0.xml")"
    read -r replaced_rss replaced_heap _ <<< "$(kib "${replaced[@]}")"
    read -r emptied_rss emptied_heap settled <<< "$(kib "${replaced[@]}" --replace-xml "$work/empty-project.xml")"
    printf '%-6s %12d %9.1f (%5.1f) %9.1f (%5.1f) %9.1f (%5.1f)   %s\n' "$run" "$empty_rss" \
        "$(mb "$once_rss" "$empty_rss")" "$(mb "$once_heap" "$empty_heap")" \
        "$(mb "$replaced_rss" "$empty_rss")" "$(mb "$replaced_heap" "$empty_heap")" \
        "$(mb "$emptied_rss" "$empty_rss")" "$(mb "$emptied_heap" "$empty_heap")" "$settled"
done
