#!/usr/bin/env bash
# Takes a PNG picture of the preview window on a virtual screen, against a private section that a
# demo publication (default pattern, L = 4) fills, and measures how long a new publication takes
# to reach the screen.
#   tools/preview/screenshot.sh OUTPUT.png [preview options, e.g. a picture or --inter]
# Uses the program from $KOVA_PREVIEW, else build/tools/preview/kova-preview under the source tree.
# Needs xvfb-run, xwininfo and ImageMagick's import.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 OUTPUT.png [preview options]" >&2
  exit 2
fi
# A virtual screen of its own, large enough for two 720-pixel pictures side by side.
if [ -z "${KOVA_PREVIEW_IN_XVFB:-}" ]; then
  KOVA_PREVIEW_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x900x24 -nolisten tcp -noreset" "$0" "$@"
fi

out=$(realpath -m "$1"); shift
root=$(cd "$(dirname "$0")/../.." && pwd)
preview=$(realpath -m "${KOVA_PREVIEW:-$root/build/tools/preview/kova-preview}")
[ -x "$preview" ] || { echo "$0: no program at $preview (build first, or set KOVA_PREVIEW)" >&2; exit 1; }

section="/kova_preview_shot_$$"
work=$(mktemp -d)
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  rm -f "/dev/shm$section"
  rm -rf "$work"
}
trap cleanup EXIT

"$preview" --demo-publish "$section" --level 4 >/dev/null
KOVA_PREVIEW_TIMING=1 "$preview" --section "$section" "$@" >"$work/preview.log" 2>&1 &
app_pid=$!

# The window whose title begins with the preview's name and the section.
window=""
for _ in $(seq 150); do
  window=$(xwininfo -root -tree | awk -v title="\"KOVA Preview - section $section " 'index($0, title) { print $1; exit }')
  [ -n "$window" ] && break
  kill -0 "$app_pid" 2>/dev/null || { echo "$0: the preview ended early:" >&2; cat "$work/preview.log" >&2; exit 1; }
  sleep 0.1
done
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

[ -n "$window" ] || { echo "$0: the preview window did not appear" >&2; exit 1; }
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
