#!/usr/bin/env bash
# Builds the Windows plug-in, host and kit tests (scripts/build-windows.sh),
# runs them under wine, and checks that the Windows host prints what the
# Linux host prints for the same commands: plug-in info and parameters, the
# demo project, scripted playback (every MIDI event line), the state, and the
# MIDI files written with --midi-out. Then the kit's portable tests run
# (settings, files, JSON, the MCP bridge), the Windows plug-in saves the
# window's scale into a settings.json linked in from a folder of dotfiles,
# and an outside MCP tool talks to the Windows plug-in served by the Windows
# host (tests/host/mcp_bridge_scenario.py).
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
win_kit_tests="$win_build/tests/marovane_kit_tests.exe"
linux_bundle="$linux_build/Marovane_artefacts/Release/VST3/Marovane.vst3"
linux_host="$linux_build/tools/host/marovane-host"

work="$(mktemp -d /tmp/marovane-wine-test.XXXXXX)"
export WINEPREFIX="$work/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    local prefix
    for prefix in "$work"/kit-prefix-*; do
        [ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k 2> /dev/null || true
    done
    wineserver -k 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "Creating a wine prefix in $WINEPREFIX"
# Debian's wine64 alone cannot run the 32-bit helpers that prefix creation tries; that is harmless.
wine wineboot --init > "$work/wineboot.log" 2>&1 || true
wineserver -w
# winepath, tried again when it fails: on a loaded machine one died as it
# ended ("Inconsistency detected by ld.so"), and the run with it.
winepath_retried() {
    local attempt path
    for attempt in 1 2 3; do
        if path="$(winepath "$@")" && [ -n "$path" ]; then
            printf '%s\n' "$path"
            return 0
        fi
    done
    echo "error: winepath $* failed 3 times" >&2
    return 1
}
win_dll_path="$(winepath_retried -w "$win_dll")"

# The kit's tests run in shards at once, each in a copy of the fresh prefix:
# like every test process on Linux (which has a home of its own), each has an
# application-data folder of its own (the MCP bridge's tests sweep theirs).
kit_shards="${MAROVANE_BUILD_JOBS:-$(nproc)}"
kit_shards=$(( kit_shards < 1 ? 1 : (kit_shards > 4 ? 4 : kit_shards) ))
for ((shard = 0; shard < kit_shards; shard++)); do
    cp -a "$WINEPREFIX" "$work/kit-prefix-$shard"
done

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
            windows_args+=("$(winepath_retried -w "$work/windows/${arg#@OUT/}")")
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

app_data="$(winepath_retried -u "$(wine cmd /c echo %APPDATA% | tr -d '\r')")"

# The kit's portable tests (settings, files, JSON, the MCP bridge).
echo
echo "Kit tests under wine ($kit_shards shards at once):"
checks=$((checks + 1))
kit_started=$(date +%s)
kit_pids=()
for ((shard = 0; shard < kit_shards; shard++)); do
    WINEPREFIX="$work/kit-prefix-$shard" GTEST_TOTAL_SHARDS=$kit_shards GTEST_SHARD_INDEX=$shard \
        timeout 1200 wine "$win_kit_tests" --gtest_brief=1 > "$work/kit-tests-$shard.out" 2>&1 &
    kit_pids+=($!)
done
kit_failed=0
for ((shard = 0; shard < kit_shards; shard++)); do
    if ! wait "${kit_pids[$shard]}" || ! grep -q '^\[  PASSED  \]' "$work/kit-tests-$shard.out"; then
        kit_failed=1
    fi
    tr -d '\r' < "$work/kit-tests-$shard.out" > "$work/kit-tests-$shard.txt"
done
kit_ran=$(cat "$work"/kit-tests-*.txt | sed -nE 's/^\[=+\] ([0-9]+) tests? from .* ran\..*/\1/p' | awk '{ n += $1 } END { print n + 0 }')
kit_passed=$(cat "$work"/kit-tests-*.txt | sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' | awk '{ n += $1 } END { print n + 0 }')
kit_skipped=$(cat "$work"/kit-tests-*.txt | sed -nE 's/^\[  SKIPPED \] ([0-9]+) tests?, listed below:.*/\1/p' | awk '{ n += $1 } END { print n + 0 }')
if [ "$kit_failed" -ne 0 ]; then
    echo "FAIL kit tests: $kit_passed of $kit_ran passed"
    # Each failure with what gtest said about it.
    cat "$work"/kit-tests-*.txt | grep -E -A8 ': Failure$|^wine: ' | head -n 80
    for ((shard = 0; shard < kit_shards; shard++)); do
        grep -q '^\[  PASSED  \]' "$work/kit-tests-$shard.txt" || tail -n 30 "$work/kit-tests-$shard.txt"
    done
    failures=$((failures + 1))
else
    echo "ok   kit tests: $kit_passed of $kit_ran passed, $kit_skipped skipped ($(( $(date +%s) - kit_started )) s)"
fi
for ((shard = 0; shard < kit_shards; shard++)); do
    WINEPREFIX="$work/kit-prefix-$shard" wineserver -k 2> /dev/null || true
done

# A settings.json linked in from a folder of dotfiles, as a tool that keeps
# dotfiles links it (a link of this system, which wine follows without
# showing it as one): the window's scale that the Windows plug-in saves goes
# to the file the link names, and the link stays. Also when that file is
# not there yet (a fresh copy of the dotfiles): wine shows such a link as
# nothing at all, and the file is made where the link leads.
echo
echo "Linked settings under wine:"
settings="$app_data/TULVEX/Marovane/settings.json"
dotfile="$work/dotfiles/settings.json"
for linked in "a file there" "a file not made yet"; do
    checks=$((checks + 1))
    mkdir -p "$(dirname "$settings")" "$(dirname "$dotfile")"
    rm -f "$dotfile" "$settings"
    if [ "$linked" = "a file there" ]; then
        printf '{"ui": {"scale": 1.0}, "schema": 1}' > "$dotfile"
    fi
    ln -sfn "$dotfile" "$settings"
    linked_rc=0
    timeout 300 wine "$win_host" --editor-shot "$(winepath_retried -w "$work/windows/linked.png")" --scale 1.6 "$win_dll_path" \
        > "$work/windows/linked.out" 2>&1 || linked_rc=$?
    if [ "$linked_rc" -eq 0 ] && [ -L "$settings" ] && [ "$(readlink "$settings")" = "$dotfile" ] \
            && grep -q '"scale": 1.6' "$dotfile"; then
        echo "ok   settings.json linked to $linked (still a link; the file it names holds $(grep -o '"scale": [0-9][0-9.]*' "$dotfile" | head -n 1))"
    else
        echo "FAIL settings.json linked to $linked: host exit code $linked_rc; settings.json: $(ls -l "$settings" 2> /dev/null || echo missing);" \
             "the file it named: $(cat "$dotfile" 2> /dev/null || echo missing)"
        tr -d '\r' < "$work/windows/linked.out" | tail -n 20
        failures=$((failures + 1))
    fi
done
rm -f "$settings"

# An outside MCP tool talks to the Windows plug-in served by the Windows host,
# through the instance folders under the prefix's application-data folder.
# Its update check meets a closed port here, not a server that never answers
# as on Linux: wine's WinINet does not abort a request that is waiting for its
# reply when the request's handle is closed (Windows does, and that is how the
# plug-in cancels it), so under wine unloading waits for WinINet's own
# time-outs (about 40 s).
echo
echo "MCP bridge under wine:"
checks=$((checks + 1))
if ! python3 tests/host/mcp_bridge_scenario.py --host-prefix wine --host "$win_host" --plugin "$win_dll_path" \
        --app-data "$app_data" --serve 15 --update-endpoint refused; then
    failures=$((failures + 1))
fi

echo
echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
