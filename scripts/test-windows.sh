#!/usr/bin/env bash
# Builds the Windows plug-in and host (scripts/build-windows.sh), runs them
# under wine, and checks that the Windows host prints what the Linux host
# prints for the same commands: plug-in info and parameters, the demo project,
# scripted playback (every MIDI event line), the state, and the MIDI files
# written with --midi-out. Then an outside MCP tool talks to the Windows
# plug-in served by the Windows host (tests/host/mcp_bridge_scenario.py).
#
#   ./scripts/test-windows.sh
#
# Folders: $MAROVANE_WINDOWS_BUILD_DIR (default build-windows) for Windows,
# $MAROVANE_BUILD_DIR (default build) for the Linux plug-in and host, which are
# built there when missing. Wine runs in a private, temporary prefix under Xvfb.
# MAROVANE_BUILD_JOBS limits the parallel build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"

win_build="${MAROVANE_WINDOWS_BUILD_DIR:-build-windows}"
linux_build="${MAROVANE_BUILD_DIR:-build}"

if [ -z "${MAROVANE_WINE_UNDER_XVFB:-}" ]; then
    packages=(wine wine64 xvfb xauth)
    missing=()
    for package in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        sudo=""
        if [ "$(id -u)" -ne 0 ]; then
            sudo="sudo"
        fi
        echo "Installing: ${missing[*]}"
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
    fi

    ./scripts/build-windows.sh

    # The Linux side: reuse the folder that scripts/test.sh built, or make one
    # with the same settings (only the two targets are built here; turning the
    # tests off in the cache would leave a later scripts/test.sh with none).
    ./scripts/setup.sh
    if [ ! -f "$linux_build/CMakeCache.txt" ]; then
        cmake -G Ninja -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=Release
    fi
    cmake --build "$linux_build" --parallel "${MAROVANE_BUILD_JOBS:-$(nproc)}" --target Marovane_VST3 marovane-host

    # One X server for every run: a JUCE message loop under wine needs a display.
    exec env MAROVANE_WINE_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$repo/scripts/test-windows.sh" "$@"
fi

win_build="$(cd "$win_build" && pwd)"
linux_build="$(cd "$linux_build" && pwd)"
win_dll="$win_build/Marovane_artefacts/Release/VST3/Marovane.vst3/Contents/x86_64-win/Marovane.vst3"
win_host="$win_build/tools/host/marovane-host.exe"
linux_bundle="$linux_build/Marovane_artefacts/Release/VST3/Marovane.vst3"
linux_host="$linux_build/tools/host/marovane-host"

work="$(mktemp -d /tmp/marovane-wine-test.XXXXXX)"
export WINEPREFIX="$work/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    wineserver -k 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "Creating a wine prefix in $WINEPREFIX"
# Debian's wine64 alone cannot run the 32-bit helpers that prefix creation tries; that is harmless.
wine wineboot --init > "$work/wineboot.log" 2>&1 || true
wineserver -w
win_dll_path="$(winepath -w "$win_dll")"

# The plug-in may keep settings in the user's folders: the Linux runs get a
# home of their own, as the Windows runs get a fresh prefix.
mkdir -p "$work/home" "$work/linux" "$work/windows"

# Output that is allowed to differ between two runs: instance ids are random.
normalise() {
    tr -d '\r' | sed -E 's/([A-Za-z]*InstanceId)="[^"]*"/\1="..."/g'
}

failures=0
checks=0
# compare <name> <host arguments...>: the plug-in path goes last. Arguments
# may name an output file as @OUT/<file>; each side writes its own copy, and
# the copies must be byte for byte the same.
compare() {
    local name="$1"; shift
    local linux_args=() windows_args=() outputs=() arg
    for arg in "$@"; do
        if [[ "$arg" == @OUT/* ]]; then
            outputs+=("${arg#@OUT/}")
            linux_args+=("$work/linux/${arg#@OUT/}")
            windows_args+=("$(winepath -w "$work/windows/${arg#@OUT/}")")
        else
            linux_args+=("$arg")
            windows_args+=("$arg")
        fi
    done

    local linux_rc=0 windows_rc=0
    HOME="$work/home" timeout 300 "$linux_host" "${linux_args[@]}" "$linux_bundle" > "$work/linux/$name.out" 2> "$work/linux/$name.err" || linux_rc=$?
    timeout 300 wine "$win_host" "${windows_args[@]}" "$win_dll_path" > "$work/windows/$name.out" 2> "$work/windows/$name.err" || windows_rc=$?

    normalise < "$work/linux/$name.out" > "$work/linux/$name.txt"
    normalise < "$work/windows/$name.out" > "$work/windows/$name.txt"
    local events
    events="$(grep -cE '^[0-9]+ [0-9]+ ' "$work/linux/$name.txt" || true)"

    checks=$((checks + 1))
    local ok=1
    # A comparison that plays must play notes: two empty outputs prove nothing.
    if [[ " $* " == *" --play "* ]] && [ "$events" -eq 0 ]; then
        echo "FAIL $name: nothing was played on Linux"
        ok=0
    fi
    if [ "$linux_rc" -ne 0 ] || [ "$windows_rc" -ne 0 ]; then
        echo "FAIL $name: exit codes Linux $linux_rc, Windows $windows_rc"
        cat "$work/linux/$name.err" "$work/windows/$name.err"
        ok=0
    fi
    if ! diff -u --label "linux/$name" --label "windows/$name" "$work/linux/$name.txt" "$work/windows/$name.txt" > "$work/$name.diff"; then
        echo "FAIL $name: the Windows host printed something else"
        head -n 60 "$work/$name.diff"
        ok=0
    fi
    local file
    for file in "${outputs[@]}"; do
        if ! cmp -s "$work/linux/$file" "$work/windows/$file"; then
            echo "FAIL $name: $file differs between Linux and Windows"
            ok=0
        fi
    done
    if [ "$ok" -eq 1 ]; then
        echo "ok   $name ($(wc -l < "$work/linux/$name.txt") lines, $events MIDI events${outputs:+, same ${outputs[*]}})"
    else
        failures=$((failures + 1))
    fi
}

echo
echo "Windows plug-in under wine:"
timeout 300 wine "$win_host" --info "$win_dll_path" | tr -d '\r'
echo

# The host processes offline by default: a loaded project and every change
# play from the block they reach the plug-in in, on both systems alike. The
# demo is the one that scripts/demo.sh plays.
compare info --info
compare demo --load-xml examples/demo-project.xml --summary --play 8 --bpm 100 --midi-out @OUT/demo.mid
compare default-settings --load-xml tests/host/projects/four-chords.xml --play 4
compare scripted-playback --load-xml examples/demo-project.xml --play 6 --bpm 97 --block 256 --start 2 \
    --set 40:"Output Layer"=Bass --set 120:"Output Layer"=All --set 300:"Body Legato"=Off \
    --transport 200:stop --transport 260:seek=8 --transport 261:play --midi-out @OUT/scripted.mid
compare stopped --load-xml tests/host/projects/four-chords.xml --stopped --transport 86:play --transport 300:stop \
    --transport 340:play --play 3
# Seven bars of each voicing, switched through the host's "Section" parameter.
compare every-voicing --load-xml tests/host/projects/every-voicing.xml --play 49 --set 1206:Section="First Inversion" \
    --set 2412:Section=Smooth --set 3618:Section=Guitarist --set 4824:Section=Pianist --set 6030:Section=Bassist \
    --set 7236:Section=Jazz --midi-out @OUT/every-voicing.mid
compare state --load-xml examples/demo-project.xml --print-state

# An outside MCP tool talks to the Windows plug-in served by the Windows host,
# through the instance folders under the prefix's application-data folder.
# Its update check meets a closed port here, not a server that never answers
# as on Linux: wine's WinINet does not abort a request that is waiting for its
# reply when the request's handle is closed (Windows does, and that is how the
# plug-in cancels it), so under wine unloading waits for WinINet's own
# time-outs (about 40 s).
echo
echo "MCP bridge under wine:"
app_data="$(winepath -u "$(wine cmd /c echo %APPDATA% | tr -d '\r')")"
checks=$((checks + 1))
if ! python3 tests/host/mcp_bridge_scenario.py --host-prefix wine --host "$win_host" --plugin "$win_dll_path" \
        --app-data "$app_data" --serve 15 --update-endpoint refused; then
    failures=$((failures + 1))
fi

echo
echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
