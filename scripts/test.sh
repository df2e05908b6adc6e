#!/usr/bin/env bash
# Builds every test suite and runs them all through CTest; the editor tests
# get a virtual display when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${QUORVANE_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir"

run=(ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)")
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1920x1200x24" "${run[@]}"
else
    "${run[@]}"
fi
