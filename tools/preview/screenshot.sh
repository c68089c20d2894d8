#!/usr/bin/env bash
# Takes a PNG picture of the preview window on a virtual screen, against a private section that a
# demo publication (default pattern, L = 4) fills, and measures how long a new publication takes
# to reach the screen.
#   tools/preview/screenshot.sh OUTPUT.png [preview options, e.g. a picture or --inter]
# Uses the program from $KOVA_PREVIEW, else build/tools/preview/kova-preview under the source tree.
# Needs Xvfb, xwininfo and ImageMagick's import.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 OUTPUT.png [preview options]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
e2e_name=preview_shot section="/kova_preview_shot_$$"
# shellcheck source=tests/shell/kova_test_lib.sh
source "$root/tests/shell/kova_test_lib.sh"
out=$(realpath -m "$1"); shift
preview=$(realpath -m "${KOVA_PREVIEW:-$root/build/tools/preview/kova-preview}")
[ -x "$preview" ] || fail "no program at $preview (build first, or set KOVA_PREVIEW)"

# A virtual screen of its own, large enough for two 720-pixel pictures side by side.
display_size=1600x900
start_display

"$preview" --demo-publish "$section" --level 4 >/dev/null
KOVA_PREVIEW_TIMING=1 "$preview" --section "$section" "$@" >"$work/preview.log" 2>&1 &
app_pid=$!
started_pids+=("$app_pid")

# The window whose title begins with the preview's name and the section.
preview_window() {
  xwininfo -root -tree | awk -v title="\"KOVA Preview - section $section " 'index($0, title) { print $1; exit }'
}
preview_shown_or_ended() { [ -n "$(preview_window)" ] || ! is_running "$app_pid"; }
wait_until 30 "the preview window" preview_shown_or_ended
is_running "$app_pid" || fail "the preview ended early: $(cat "$work/preview.log")"
window=$(preview_window)
sleep 1.5

# Latency: a series of publications 300 ms apart (far more than one poll period), the last one
# back to L = 4 for the picture. Each publication prints its wall-clock time, each re-render the
# time its repaint finished.
: >"$work/published.log"
for level in 2 3 5 6 2 3 5 6 2 4; do
  "$preview" --demo-publish "$section" --level "$level" >>"$work/published.log"
  sleep 0.3
done
sleep 0.5

geometry=$(xwininfo -id "$window")
x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geometry")
y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry")
w=$(awk '/Width:/ {print $2}' <<<"$geometry")
h=$(awk '/Height:/ {print $2}' <<<"$geometry")
import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out"
echo "wrote $out (${w} x ${h})"

# Pair the last ten re-renders with the ten publications.
grep '^timing:' "$work/preview.log" | tail -n 10 >"$work/timing.log" || true
if [ "$(wc -l <"$work/timing.log")" -eq 10 ]; then
  paste -d' ' "$work/published.log" "$work/timing.log" | awk '
    {
      for (i = 1; i <= NF; ++i) {
        if ($i == "at") published = $(i + 1)
        split($i, kv, "=")
        value[kv[1]] = kv[2]
      }
      total = (value["painted_at"] - published) * 1000
      seen = value["painted_after_seen_ms"]
      wait = seen - value["enhance_ms"] - value["display_ms"] - value["paint_ms"]
      printf "change -> painted %7.2f ms   (seen -> painted %6.2f ms: enhance %5.2f, display %5.2f, wait %5.2f, paint %5.2f)\n",
             total, seen, value["enhance_ms"], value["display_ms"], wait, value["paint_ms"]
      sum += total; render += value["painted_after_seen_ms"]; if (total > worst) worst = total
    }
    END { printf "mean change -> painted %.2f ms, worst %.2f ms; mean seen -> painted %.2f ms (poll period 10 ms)\n",
                 sum / NR, worst, render / NR }'
else
  echo "expected 10 re-renders, saw $(wc -l <"$work/timing.log"):"
  cat "$work/preview.log"
fi
