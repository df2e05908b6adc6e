#!/usr/bin/env bash
# Installs everything Quorvane needs on Debian 12, builds the plug-in and
# installs Quorvane.vst3 into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/install-helpers.sh

install_packages \
    build-essential cmake ninja-build ccache pkg-config git \
    juce-modules-source \
    libgtest-dev libgmock-dev libbenchmark-dev \
    xvfb xauth
install_fonts

build_dir="${QUORVANE_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --target Quorvane_VST3
cmake --install "$build_dir" --component plugin --prefix "$HOME/.vst3"
echo "Installed $HOME/.vst3/Quorvane.vst3"
