#!/usr/bin/env bash
# Builds every test suite and runs them all through CTest; the editor tests
# get a virtual display when there is none.
#
#   bash scripts/test.sh             the plain Release build, in build/
#   bash scripts/test.sh --sanitize  AddressSanitizer and UndefinedBehaviorSanitizer,
#                                    in build-sanitize/; any report fails the run
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=0
for argument in "$@"; do
    case "$argument" in
        --sanitize) sanitize=1 ;;
        *) echo "usage: bash scripts/test.sh [--sanitize]" >&2; exit 2 ;;
    esac
done

configure=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
if [ "$sanitize" -eq 1 ]; then
    build_dir="${QUORVANE_BUILD_DIR:-build-sanitize}"
    # -fno-sanitize-recover turns every UBSan finding into a failure, like ASan's.
    flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g1"
    configure+=("-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags"
        "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
        "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined"
        "-DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=address,undefined")
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    # The X11 client libraries keep their display connection to the end of
    # the process; leaks found elsewhere still fail the run.
    mkdir -p "$build_dir"
    printf 'leak:libX11.so\nleak:libxcb.so\n' > "$build_dir/lsan-suppressions.txt"
    export LSAN_OPTIONS="suppressions=$(cd "$build_dir" && pwd)/lsan-suppressions.txt"
else
    build_dir="${QUORVANE_BUILD_DIR:-build}"
fi

cmake -S . -B "$build_dir" "${configure[@]}"
cmake --build "$build_dir"

run=(ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)")
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1920x1200x24" "${run[@]}"
else
    "${run[@]}"
fi
