#!/usr/bin/env bash
# Cross-builds the plug-in, the headless host and the kit's portable tests
# for 64-bit Windows with Debian's mingw-w64 (posix threads), from Debian
# packages only.
#
#   ./scripts/build-windows.sh [extra cmake configure arguments]
#
# Build folder: $MAROVANE_WINDOWS_BUILD_DIR (default build-windows). Results:
#   <build>/Marovane_artefacts/Release/VST3/Marovane.vst3/Contents/x86_64-win/Marovane.vst3
#   <build>/tools/host/marovane-host.exe
#   <build>/tests/marovane_kit_tests.exe (run under wine by scripts/test-windows.sh)
#
# Debian's JUCE expects system libpng and libjpeg. For Windows they are built
# here from Debian's own source packages (apt-get source), static only, into
# <build>/third-party/prefix. That prefix is kept between runs; it is rebuilt
# when the toolchain file or the build options below change, or when the
# folder is deleted. GoogleTest for the tests is built from Debian's sources
# (the googletest package, /usr/src/googletest) by the project's CMake files.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"

build_dir="${MAROVANE_WINDOWS_BUILD_DIR:-build-windows}"
mkdir -p "$build_dir"
build_dir="$(cd "$build_dir" && pwd)"
toolchain="$repo/cmake/toolchains/mingw-w64-x86_64.cmake"
third_party="$build_dir/third-party"
prefix="$third_party/prefix"
# MAROVANE_BUILD_JOBS limits the parallel jobs (default: every core).
jobs="${MAROVANE_BUILD_JOBS:-$(nproc)}"

# Bump when the way the libraries are built changes, to force a rebuild.
recipe_version=1

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
apt_get() {
    # A fresh machine may still be running its own apt jobs: wait for the lock.
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

packages=(
    cmake ninja-build ccache pkg-config juce-modules-source
    g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
    dpkg-dev file googletest
)

install_missing() {
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        apt_get update -qq
        apt_get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# apt-get source needs deb-src entries. When the machine has none, add them for
# the Debian archives it already uses (same URIs, suites and components).
ensure_deb_src() {
    local known
    known="$(apt-cache showsrc libpng1.6 2>/dev/null || true)"
    if grep -q '^Package:' <<< "$known"; then
        return
    fi
    local list=/etc/apt/sources.list.d/marovane-deb-src.sources
    local entries file
    entries="$(
        for file in /etc/apt/sources.list.d/*.sources; do
            [ -f "$file" ] || continue
            # deb822 stanzas of type deb with a Debian URI, repeated as deb-src.
            awk 'BEGIN { RS = ""; FS = "\n" }
                 {
                     types = ""; uris = ""; enabled = 1
                     for (i = 1; i <= NF; i++) {
                         if ($i ~ /^Types:/) types = $i
                         if ($i ~ /^URIs:/) uris = $i
                         if ($i ~ /^Enabled: *no/) enabled = 0
                     }
                     if (enabled && types ~ /[: ]deb( |$)/ && uris ~ /debian/) {
                         for (i = 1; i <= NF; i++) {
                             if ($i ~ /^Types:/) print "Types: deb-src"
                             else if ($i !~ /^#/) print $i
                         }
                         print ""
                     }
                 }' "$file"
        done
        for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -f "$file" ] || continue
            # One-line entries "deb [options] URI suite components...", as deb822 stanzas.
            awk '$1 == "deb" && /debian/ {
                     i = 2; opts = ""
                     if ($i ~ /^\[/) {
                         while (i < NF && $i !~ /\]$/) { opts = opts " " $i; i++ }
                         opts = opts " " $i; i++
                     }
                     print "Types: deb-src"; print "URIs: " $i; print "Suites: " $(i + 1)
                     comps = ""; for (j = i + 2; j <= NF; j++) comps = comps " " $j
                     print "Components:" comps
                     if (opts ~ /signed-by=/) {
                         s = opts; sub(/.*signed-by=/, "", s); sub(/\].*/, "", s); sub(/ .*/, "", s)
                         print "Signed-By: " s
                     }
                     print ""
                 }' "$file"
        done
    )"
    if [ -z "$entries" ]; then
        echo "error: no Debian archive found in the apt sources to add deb-src entries for" >&2
        exit 1
    fi
    echo "Adding deb-src entries in $list"
    printf '%s\n' "$entries" | $sudo tee "$list" > /dev/null
    apt_get update -qq
}

# fetch_source <source package> <folder>: unpacks Debian's source (with its
# patches applied) into <folder>.
fetch_source() {
    local package="$1" dest="$2" work="$third_party/src"
    rm -rf "$work/$package" && mkdir -p "$work/$package"
    local sandbox=()
    if [ "$(id -u)" -eq 0 ]; then
        sandbox=(-o APT::Sandbox::User=root)   # the _apt user cannot write here
    fi
    # Newest version first; a mirror may list a version whose files it does not serve.
    local versions version fetched=""
    versions="$(apt-cache showsrc --only-source "$package" | awk '/^Version:/ { print $2 }' | sort -u -r -V)"
    for version in $versions; do
        if (cd "$work/$package" && apt-get "${sandbox[@]}" source -qq --only-source "$package=$version" > "$work/$package.log" 2>&1); then
            fetched="$version"
            break
        fi
        echo "Source $package $version could not be fetched; trying an older one"
        rm -rf "${work:?}/$package" && mkdir -p "$work/$package"
    done
    if [ -z "$fetched" ]; then
        echo "error: apt-get source $package failed:" >&2
        cat "$work/$package.log" >&2
        exit 1
    fi
    local unpacked
    unpacked="$(find "$work/$package" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
    if [ -z "$unpacked" ]; then
        echo "error: apt-get source $package unpacked nothing" >&2
        exit 1
    fi
    rm -rf "$dest"
    mv "$unpacked" "$dest"
    echo "Fetched $package $fetched from Debian's sources"
}

cmake_cross() {
    cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
}

# logged <log file> <command...>: runs quietly, shows the log when it fails.
logged() {
    local log="$1"; shift
    if ! "$@" > "$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "error: failed: $* (log: $log)" >&2
        exit 1
    fi
}

# stamp_key <configure args...>: what a cached build must have been made with.
stamp_key() {
    echo "recipe $recipe_version toolchain $(sha256sum "$toolchain" | cut -d' ' -f1) options $*"
}

# build_library <source package> <configure args...>
build_library() {
    local package="$1"; shift
    local stamp="$prefix/.built-$package" src="$third_party/src/$package-source" build="$third_party/build/$package"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(stamp_key "$@")" ]; then
        echo "Using cached static $package in $prefix"
        return
    fi
    ensure_deb_src
    fetch_source "$package" "$src"
    rm -rf "$build"
    logged "$third_party/$package-configure.log" cmake_cross -S "$src" -B "$build" -Wno-dev "$@"
    logged "$third_party/$package-build.log" cmake --build "$build" --parallel "$jobs"
    logged "$third_party/$package-install.log" cmake --install "$build"
    if [ "$package" = libjpeg-turbo ]; then
        # JUCE's JPEG code defines JPEG_INTERNALS, so jpeglib.h includes jpegint.h.
        cp "$src/jpegint.h" "$prefix/include/"
    fi
    stamp_key "$@" > "$stamp"
    echo "Built static $package into $prefix"
}

start=$(date +%s)
install_missing "${packages[@]}"
mkdir -p "$prefix"

build_library libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
                        -DPNG_FRAMEWORK=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON
build_library libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
                            -DWITH_JAVA=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF
deps_done=$(date +%s)

cmake -G Ninja -S "$repo" -B "$build_dir" \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DMAROVANE_WINDOWS_DEPS_PREFIX="$prefix" \
      -DMAROVANE_BUILD_TESTS=ON -DMAROVANE_BUILD_BENCHMARKS=OFF "$@"
cmake --build "$build_dir" --parallel "$jobs" --target Marovane_VST3 marovane-host marovane_kit_tests
done_at=$(date +%s)

dll="$build_dir/Marovane_artefacts/Release/VST3/Marovane.vst3/Contents/x86_64-win/Marovane.vst3"
host="$build_dir/tools/host/marovane-host.exe"
kit_tests="$build_dir/tests/marovane_kit_tests.exe"

# The results must be 64-bit PE files that import only Windows system DLLs.
system_dlls='^(api-ms-win-[a-z0-9-]+|kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|comctl32|shlwapi|version|wininet|ws2_32|wsock32|winmm|imm32|rpcrt4|dxgi|d2d1|dwrite|d3d11|dwmapi|uxtheme|msvcrt|ucrtbase|opengl32|setupapi|crypt32|bcrypt|secur32|iphlpapi|winspool\.drv)(\.dll)?$'
check_pe() {
    local file="$1" kind="$2" description imports bad
    description="$(file -b "$file")"
    if ! grep -q "^PE32+ executable ($kind) .*x86-64" <<< "$description"; then
        echo "error: $file is not a 64-bit Windows $kind: $description" >&2
        exit 1
    fi
    imports="$(x86_64-w64-mingw32-objdump -p "$file" | awk '/DLL Name:/ { print $3 }')"
    bad="$(grep -viE "$system_dlls" <<< "$imports" || true)"
    if [ -n "$bad" ]; then
        echo "error: $file imports non-system DLLs:" $bad >&2
        exit 1
    fi
    echo "$(basename "$file"): $description"
    echo "  imports:" $imports
}
check_pe "$dll" DLL
exports="$(x86_64-w64-mingw32-objdump -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/ { table = 1; next } table && NF == 0 { table = 0 } table { print $NF }')"
# The VST3 entry points and the two diagnostic entry points of the headless
# host (editor/EditorSnapshot.h, editor/EditorInspection.h), and nothing else.
expected_exports="ExitDll GetPluginFactory InitDll marovaneDescribeWindows marovaneRenderEditorView"
for symbol in $expected_exports; do
    if ! grep -qx "$symbol" <<< "$exports"; then
        echo "error: $dll does not export $symbol" >&2
        exit 1
    fi
done
unexpected="$(grep -vxF -f <(tr ' ' '\n' <<< "$expected_exports") <<< "$exports" || true)"
if [ -n "$unexpected" ]; then
    echo "error: $dll exports more than it should:" $unexpected >&2
    exit 1
fi
echo "  exports:" $exports
check_pe "$host" console
check_pe "$kit_tests" console

echo
echo "Plug-in: $dll"
echo "Host:    $host"
echo "Tests:   $kit_tests"
echo "Time: third-party $((deps_done - start)) s, project $((done_at - deps_done)) s"
