#!/usr/bin/env bash
# Puts known faults into the sound, one at a time, and checks that the tests
# named for each one catch it.
#
#   bash scripts/mutate.sh [list]   the list defaults to scripts/mutations.txt
#
# Each line of the list is one fault: a one-line edit of one source file and
# the GoogleTest filter of the tests that must then fail,
#
#   what the player would hear | file | filter | old text => new text
#
# The old text must occur exactly once in the file; a line whose text is
# missing or ambiguous counts as a failure, so a stale list shows. Files under
# engine/ are caught by the engine suite, all others by the plug-in suite; a
# filter that starts with "plugin:" runs the plug-in suite for any file.
#
# The faults go into one scratch copy of the sources (QUORVANE_MUTATE_DIR,
# default build-mutate/), which is kept between runs: each fault rebuilds only
# the test binary its filter needs, and only what the edit touched. The output
# of each fault's build and tests is kept in logs/ there, by its place in the
# list.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
list="${1:-$root/scripts/mutations.txt}"
scratch="${QUORVANE_MUTATE_DIR:-$root/build-mutate}"
src="$scratch/src"
build="$src/build" # beside the sources as in a checkout, so ccache finds the same paths
log="$scratch/logs/baseline.log"
test_timeout="${QUORVANE_MUTATE_TIMEOUT:-900}"

[ -f "$list" ] || { echo "no fault list at $list" >&2; exit 2; }
mkdir -p "$src" "$scratch/logs"
exec 9>"$scratch/lock"
flock -n 9 || { echo "another run uses $scratch" >&2; exit 2; }

# Brings the scratch copy up to the checkout: files whose contents differ are
# copied (with a fresh time, so the build sees them), the others keep theirs,
# and files the checkout no longer has are removed.
manifest="$scratch/files"
(cd "$root" && git ls-files --cached --others --exclude-standard) | sort >"$manifest.new"
if [ -f "$manifest" ]; then
    comm -23 "$manifest" "$manifest.new" | while IFS= read -r file; do rm -f "$src/$file"; done
fi
mv "$manifest.new" "$manifest"
while IFS= read -r file; do
    [ -f "$root/$file" ] || continue
    if ! cmp -s "$root/$file" "$src/$file"; then
        mkdir -p "$(dirname "$src/$file")"
        cp "$root/$file" "$src/$file"
    fi
done <"$manifest"
[ -e "$src/node_modules" ] || ln -s "$root/node_modules" "$src/node_modules"

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1 || { cat "$log" >&2; exit 2; }
fi

suite_for() { # file filter
    case "$2" in plugin:*) echo quorvane_plugin_tests; return ;; esac
    case "$1" in
        engine/*) echo quorvane_engine_tests ;;
        *) echo quorvane_plugin_tests ;;
    esac
}

run_tests() { # binary filter
    local binary="$build/tests/$1"
    [ "$1" = quorvane_plugin_tests ] && binary="$build/tests/plugin/$1"
    local run=(timeout "$test_timeout" "$binary" "--gtest_filter=$2" --gtest_brief=1)
    if [ "$1" = quorvane_plugin_tests ] && [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
        run=(xvfb-run -a -s "-screen 0 1920x1200x24" "${run[@]}")
    fi
    "${run[@]}" >>"$log" 2>&1
}

build_suite() { cmake --build "$build" --target "$1" -- -j"${QUORVANE_MUTATE_JOBS:-3}" >>"$log" 2>&1; }

# Reads the list into parallel arrays; blank lines and # comments are skipped.
names=() files=() suites=() filters=() olds=() news=()
while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in "" | "#"*) continue ;; esac
    name="${line%% | *}"; rest="${line#* | }"
    file="${rest%% | *}"; rest="${rest#* | }"
    filter="${rest%% | *}"; edit="${rest#* | }"
    names+=("$name") files+=("$file") suites+=("$(suite_for "$file" "$filter")") filters+=("${filter#plugin:}")
    olds+=("${edit%% => *}") news+=("${edit#* => }")
done <"$list"

# The tests must pass before any fault goes in, or a failure proves nothing.
declare -A baseline=()
for i in "${!names[@]}"; do
    suite="${suites[$i]}"
    baseline[$suite]="${baseline[$suite]:+${baseline[$suite]}:}${filters[$i]}"
done
: >"$log"
for suite in "${!baseline[@]}"; do
    if ! build_suite "$suite" || ! run_tests "$suite" "${baseline[$suite]}"; then
        echo "the listed tests do not pass without a fault (see $log)" >&2
        exit 2
    fi
done

passed=0 failed=0
for i in "${!names[@]}"; do
    name="${names[$i]}" file="${files[$i]}" old="${olds[$i]}" new="${news[$i]}"
    target="$src/$file"
    if [ ! -f "$target" ]; then
        echo "stale   $name: no file $file"
        failed=$((failed + 1))
        continue
    fi
    IFS= read -r -d '' content <"$target" || true
    without="${content//"$old"/}"
    count=$(((${#content} - ${#without}) / ${#old}))
    if [ "$count" -ne 1 ]; then
        echo "stale   $name: the text is found $count times in $file"
        failed=$((failed + 1))
        continue
    fi

    printf '%s' "${content/"$old"/"$new"}" >"$target"
    suite="${suites[$i]}"
    log="$scratch/logs/$((i + 1)).log"
    : >"$log"
    if ! build_suite "$suite"; then
        verdict="broken" # the edit does not build: the list needs mending
    elif run_tests "$suite" "${filters[$i]}"; then
        verdict="missed"
    else
        verdict="caught"
    fi
    # Back to the text it had, with a fresh time so the next build redoes it;
    # not from the checkout, which may have moved on since the run began.
    printf '%s' "$content" >"$target"

    printf '%-7s %s\n' "$verdict" "$name"
    [ "$verdict" = caught ] || echo "        (build and test output in $log)"
    if [ "$verdict" = caught ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
    fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
