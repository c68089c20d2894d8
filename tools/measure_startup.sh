#!/usr/bin/env bash
# Measures the program's start-up: milliseconds from process start until the whole window has been
# drawn, and until its first paint began (the program reports both itself when KOVA_EXIT_AFTER_SHOW
# is set, then closes), and the peak resident memory of the whole run (/usr/bin/time -v).
# Goals: below 200 ms and below 40 MB.
#   tools/measure_startup.sh [RUNS]     (default 5; one extra warm-up run is not counted)
# Uses the program from $KOVA_EDITOR, else build/app/kova-matrix-editor beside this script.
set -euo pipefail
runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
editor=$(realpath -m "${KOVA_EDITOR:-$root/build/app/kova-matrix-editor}")
[ -x "$editor" ] || { echo "$0: no program at $editor (build first, or set KOVA_EDITOR)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "$0: needs /usr/bin/time (package time)" >&2; exit 1; }

e2e_name=measure section="/kova_measure_$$" display_size=1024x768
# shellcheck source=tests/shell/kova_test_lib.sh
source "$root/tests/shell/kova_test_lib.sh"
start_display

one_run() {
  (cd "$work" && KOVA_EXIT_AFTER_SHOW=1 /usr/bin/time -v -o "$work/time.txt" \
      "$editor" --section "$section" >"$work/out.txt" 2>"$work/err.txt")
  ms=$(sed -n 's/^window shown after \([0-9]*\) ms$/\1/p' "$work/out.txt")
  first=$(sed -n 's/^first paint after \([0-9]*\) ms$/\1/p' "$work/out.txt")
  kb=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time.txt")
  [ -n "$ms" ] || fail "the program did not report its start: $(cat "$work/out.txt" "$work/err.txt")"
}

one_run  # warm-up: libraries and fonts into the page cache
all_ms=()
all_first=()
all_kb=()
for i in $(seq "$runs"); do
  one_run
  all_ms+=("$ms")
  all_first+=("$first")
  all_kb+=("$kb")
  printf 'run %d: window shown after %4d ms (first paint %4d ms), peak RSS %6.1f MB\n' "$i" "$ms" "$first" \
    "$(echo "$kb / 1024" | bc -l)"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
med_ms=$(median "${all_ms[@]}")
med_first=$(median "${all_first[@]}")
max_kb=$(printf '%s\n' "${all_kb[@]}" | sort -n | tail -1)
printf 'median %d ms shown, %d ms to the first paint (goal < 200 ms), highest peak RSS %.1f MB (goal < 40 MB); load average %s\n' \
  "$med_ms" "$med_first" "$(echo "$max_kb / 1024" | bc -l)" "$(cut -d' ' -f1-3 /proc/loadavg)"
