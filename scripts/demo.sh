#!/usr/bin/env bash
# Sets up the machine, builds the plug-in, installs it to ~/.vst3 and runs it
# in the headless host.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
./scripts/build.sh -DMAROVANE_BUILD_TESTS=OFF

build_dir="${MAROVANE_BUILD_DIR:-build}"
bundle="$build_dir/Marovane_artefacts/Release/VST3/Marovane.vst3"
host="$build_dir/tools/host/marovane-host"

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Marovane.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Marovane.vst3"
echo

"$host" --info "$HOME/.vst3/Marovane.vst3"
echo

# The demo project goes in as a host state chunk; the host, rendering offline,
# plays eight bars from bar 0 and prints every MIDI event: block sample on|off
# channel note velocity.
echo "Demo project (examples/demo-project.xml):"
"$host" --load-xml examples/demo-project.xml --summary --play 8 --bpm 100 \
    --midi-out "$build_dir/demo.mid" "$HOME/.vst3/Marovane.vst3"
echo
echo "MIDI written to $build_dir/demo.mid"
