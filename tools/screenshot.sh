#!/usr/bin/env bash
# Takes a PNG picture of the control window as it opens, on a virtual screen of its own.
#   tools/screenshot.sh OUTPUT.png [program options]
# Uses the program from $KOVA_EDITOR, else build/app/kova-matrix-editor beside this script.
# Needs Xvfb and ImageMagick's import (xwd and convert are used when import is missing).
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 OUTPUT.png [program options]" >&2
  exit 2
fi
out=$(realpath -m "$1"); shift
root=$(cd "$(dirname "$0")/.." && pwd)
editor=$(realpath -m "${KOVA_EDITOR:-$root/build/app/kova-matrix-editor}")
[ -x "$editor" ] || { echo "$0: no program at $editor (build first, or set KOVA_EDITOR)" >&2; exit 1; }

# shellcheck source=tools/private_display.sh
. "$root/tools/private_display.sh"
start_private_session screenshot
start_private_display "$work"

(cd "$work" && exec "$editor" --section "$section" "$@") >"$work/app.log" 2>&1 &
app_pid=$!
session_pids+=("$app_pid")

# Wait until the window named after the matrix editor is mapped, then let it finish drawing.
for _ in $(seq 150); do
  if xwininfo -root -tree 2>/dev/null | grep -q "KOVA Matrix Editor"; then break; fi
  kill -0 "$app_pid" 2>/dev/null || { echo "$0: the program ended early:" >&2; cat "$work/app.log" >&2; exit 1; }
  sleep 0.1
done
sleep 1.5

if command -v import >/dev/null; then
  import -window root -crop 888x735+0+0 +repage "$out"
else
  xwd -root -silent | convert xwd:- -crop 888x735+0+0 +repage "$out"
fi
echo "wrote $out"
if [ -s "$work/app.log" ]; then
  echo "program output:"
  cat "$work/app.log"
fi
