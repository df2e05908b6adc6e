#!/usr/bin/env bash
# Installs everything Quorvane needs on Debian 12, builds the plug-in and
# installs Quorvane.vst3 into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(
    build-essential cmake ninja-build ccache pkg-config git
    juce-modules-source
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth
)
# npm comes with the machine's Node.js where it has one; otherwise Debian's.
command -v npm >/dev/null || packages+=(nodejs npm)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_if_needed apt-get update
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The Jost typefaces (SIL Open Font Licence), embedded by the build.
if [ ! -f node_modules/@expo-google-fonts/jost/500Medium/Jost_500Medium.ttf ]; then
    npm install --no-audit --no-fund --no-package-lock
fi

build_dir="${QUORVANE_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --target Quorvane_VST3
cmake --install "$build_dir" --component plugin --prefix "$HOME/.vst3"
echo "Installed $HOME/.vst3/Quorvane.vst3"
