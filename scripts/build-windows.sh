#!/usr/bin/env bash
# Cross-builds the Windows module on Debian 12 with MinGW-w64:
#
#   build-windows/Quorvane.vst3/Contents/x86_64-win/Quorvane.vst3
#
# and the smoke host that scripts/test.sh then runs under Wine. Installs what
# it needs with apt-get (with sudo when not run as root); libpng and libjpeg,
# which Debian has no MinGW builds of, are built statically from Debian's own
# source packages. The artwork generator, which runs during the build, comes
# from a native build of its own. QUORVANE_WINDOWS_BUILD_DIR picks another folder.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/install-helpers.sh

install_packages \
    build-essential cmake ninja-build ccache pkg-config dpkg-dev \
    juce-modules-source \
    gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev \
    wine wine64 xvfb xauth
install_fonts

out="$(mkdir -p "${QUORVANE_WINDOWS_BUILD_DIR:-build-windows}" && cd "${QUORVANE_WINDOWS_BUILD_DIR:-build-windows}" && pwd)"
toolchain="$PWD/cmake/toolchains/x86_64-w64-mingw32.cmake"
prefix="$out/mingw"
sources="$out/sources"

# apt-get source needs a deb-src entry; one of the project's own is added when
# the machine has none.
ensure_source_entries() {
    if apt-cache showsrc --only-source libpng1.6 2>/dev/null | grep -q '^Version:'; then
        return
    fi
    . /etc/os-release
    local entry="Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME $VERSION_CODENAME-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $VERSION_CODENAME-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
    echo "$entry" | sudo_if_needed tee /etc/apt/sources.list.d/quorvane-deb-src.sources >/dev/null
    sudo_if_needed apt-get update
}

# Unpacks Debian's source package $1 (with Debian's patches) into $sources/$1.
fetch_source() {
    local package="$1" download="$sources/download-$1"
    [ -d "$sources/$package" ] && return
    ensure_source_entries
    . /etc/os-release
    local release
    # The newest version first; the release's own when a mirror lacks the update's sources.
    for release in "" "/$VERSION_CODENAME"; do
        rm -rf "$download" && mkdir -p "$download"
        if (cd "$download" && apt-get source --download-only --only-source "$package$release"); then
            dpkg-source -x "$download"/*.dsc "$sources/$package"
            rm -rf "$download"
            return
        fi
    done
    echo "cannot fetch the source package $package" >&2
    exit 1
}

cross_cmake() {
    cmake -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" "$@"
}

# Static libpng and libjpeg for MinGW, as JUCE includes them on Linux.
if [ ! -f "$prefix/lib/libpng16.a" ] || [ ! -f "$prefix/lib/libjpeg.a" ]; then
    mkdir -p "$sources"
    fetch_source libpng1.6
    fetch_source libjpeg-turbo
    cross_cmake -S "$sources/libpng1.6" -B "$out/image-libs/libpng" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
    cmake --build "$out/image-libs/libpng" --target install
    cross_cmake -S "$sources/libjpeg-turbo" -B "$out/image-libs/libjpeg" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    cmake --build "$out/image-libs/libjpeg" --target install
    # JUCE defines JPEG_INTERNALS, so jpeglib.h includes jpegint.h.
    cp "$sources/libjpeg-turbo/jpegint.h" "$prefix/include/"
    # JUCE includes jpeglib.h inside a namespace of its own after windows.h and
    # then names that namespace's boolean, so the typedef must not be skipped
    # when windows.h has defined one of its own.
    sed -i '/^#ifndef __RPCNDR_H__/,/^#endif/{/^#ifndef __RPCNDR_H__/d;/^#endif/d}' "$prefix/include/jconfig.h"
fi

cmake -S . -B "$out/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_TESTS=OFF
cmake --build "$out/native" --target quorvane_artwork

juce_dir="$(dirname "$(dpkg -L juce-modules-source | grep '/JUCEConfig.cmake$' | head -n 1)")"
cross_cmake -S . -B "$out/cmake" -DJUCE_DIR="$juce_dir" -DQUORVANE_MINGW_PREFIX="$prefix" \
    -DQUORVANE_ARTWORK_TOOL="$out/native/tools/artwork/quorvane_artwork"
cmake --build "$out/cmake" --target Quorvane_VST3 quorvane_wine_smoke
rm -rf "$out/Quorvane.vst3"
cmake --install "$out/cmake" --component plugin --prefix "$out"

# A Wine prefix of the build's own, made now so that the smoke test does not wait for it.
if [ ! -f "$out/wine/system.reg" ]; then
    WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init
    WINEPREFIX="$out/wine" wineserver --wait
fi
echo "Built $out/Quorvane.vst3"
