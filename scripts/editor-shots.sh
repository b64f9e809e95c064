#!/usr/bin/env bash
# Paints the plug-in's window from the built bundle into build/shots/*.png
# through the headless host (--editor-shot), under a virtual X display.
# Run after a build; scripts/test.sh runs it. Open the pictures and look.
set -euo pipefail
cd "$(dirname "$0")/.."
# The plug-in's web services (update check, heartbeat) go to a closed local
# port: nothing here reaches out to the network.
export MAROVANE_WEB_HOST="${MAROVANE_WEB_HOST:-http://127.0.0.1:9}"

build_dir="${MAROVANE_BUILD_DIR:-build}"
host="$build_dir/tools/host/marovane-host"
bundle="$build_dir/Marovane_artefacts/Release/VST3/Marovane.vst3"
shots="$build_dir/shots"
fixtures="tests/editor/shots"
mkdir -p "$shots"

# The window stores its scale in the user's settings: keep that away from
# the real home folder.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

shot() {
    local name="$1"; shift
    HOME="$home" xvfb-run -a "$host" "$@" --editor-shot "$shots/$name.png" "$bundle" > /dev/null
    echo "  $shots/$name.png"
}

echo "Editor shots:"
shot editor-default
shot editor-default-0.5 --scale 0.5
shot editor-default-2.0 --scale 2.0
shot editor-demo --load-xml examples/demo-project.xml
shot roll-four-chords --load-xml "$fixtures/four-chords.xml"
shot roll-sixteen-chords --load-xml "$fixtures/sixteen-chords.xml"
shot roll-empty --load-xml "$fixtures/empty-roll.xml"
shot sections-7 --load-xml "$fixtures/sections-7.xml"
shot sections-32 --load-xml "$fixtures/sections-32.xml"
shot outputs-bass-body-no-shimmer --load-xml "$fixtures/outputs-no-shimmer.xml"

# The window's questions over the dimming scrim, and a sync follower's locked window.
shot dialog-delete-section --load-xml examples/demo-project.xml --editor-view delete-section
shot dialog-delete-only-section --load-xml examples/demo-project.xml --editor-view delete-only-section
shot dialog-rename-section --load-xml examples/demo-project.xml --editor-view rename-section
shot dialog-take-over --load-xml examples/demo-project.xml --editor-view take-over
shot sync-follower --load-xml examples/demo-project.xml --editor-view follower

# The mood generator over the window.
shot mood-panel --load-xml examples/demo-project.xml --editor-view mood

# The help panel (its top, the instance id, the privacy switch at its end),
# with an update, the welcome dialog of a first opening, and the support
# dialog over the window.
shot help-panel --load-xml examples/demo-project.xml --editor-view help
shot help-panel-instance-id --load-xml examples/demo-project.xml --editor-view help-mcp
shot help-panel-privacy --load-xml examples/demo-project.xml --editor-view help-privacy
shot help-panel-update --load-xml examples/demo-project.xml --editor-view help-update
shot welcome --load-xml examples/demo-project.xml --editor-view welcome
shot support --load-xml examples/demo-project.xml --editor-view support

# The JSON preset overlay on the demo's two sections, and refusing a palette.
shot json-two-sections --load-xml examples/demo-project.xml --editor-view json
shot json-error --load-xml examples/demo-project.xml --editor-view json-error

# Chord editing: the popover on a rest, on a chord outside the scale with its
# root and quality lists open, with no chord left, and the progression typed
# as text.
shot chord-edit-rest --load-xml "$fixtures/chord-edit.xml" --editor-view chord-edit-rest
shot chord-edit-roots --load-xml "$fixtures/chord-edit.xml" --editor-view chord-edit-roots
shot chord-edit-qualities --load-xml "$fixtures/chord-edit.xml" --editor-view chord-edit-qualities
shot chord-edit-none --load-xml "$fixtures/chord-edit.xml" --editor-view chord-edit-none
shot progression-text --load-xml "$fixtures/chord-edit.xml" --editor-view progression-text

# The project library, with the saved projects of the fixtures in its folder.
projects="$home/.config/TULVEX/Marovane/projects"
mkdir -p "$projects"
cp "$fixtures"/projects/*.json "$projects/"
shot projects-list --load-xml "$fixtures/four-chords.xml" --editor-view projects
shot projects-confirm --load-xml "$fixtures/four-chords.xml" --editor-view projects-confirm
shot projects-error --load-xml "$fixtures/four-chords.xml" --editor-view projects-error
rm -rf "$projects"
shot projects-empty --editor-view projects
