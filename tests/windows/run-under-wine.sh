#!/usr/bin/env bash
# Runs the smoke host under Wine on the module that scripts/build-windows.sh
# built: run-under-wine.sh <windows build folder>. QUORVANE_WINDOWS_BUILD_DIR,
# as given to that script, overrides the folder. Exits 77 (skipped) when there
# is no such build. The editor gets a virtual display when there is none.
set -euo pipefail
cd "$(dirname "$0")/../.."

out="${QUORVANE_WINDOWS_BUILD_DIR:-$1}"
bundle="$out/Quorvane.vst3"
host="$out/cmake/tests/windows/quorvane_wine_smoke.exe"
if [ ! -f "$bundle/Contents/x86_64-win/Quorvane.vst3" ] || [ ! -f "$host" ]; then
    echo "Skipped: no Windows module in $out; bash scripts/build-windows.sh builds one"
    exit 77
fi
if ! command -v wine >/dev/null; then
    echo "Skipped: Wine is not installed; bash scripts/build-windows.sh installs it"
    exit 77
fi

if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    exec xvfb-run -a -s "-screen 0 1920x1200x24" bash tests/windows/run-under-wine.sh "$out"
fi

export WINEPREFIX="$(cd "$out" && pwd)/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
status=0
wine "$host" "$(winepath -w "$bundle")" || status=$?
wineserver --wait
exit "$status"
