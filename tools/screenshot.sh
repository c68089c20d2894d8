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

e2e_name=screenshot section="/kova_screenshot_$$" display_size=1024x768
# shellcheck source=tests/shell/kova_test_lib.sh
source "$root/tests/shell/kova_test_lib.sh"
start_display
# Returns once the window is on screen; then it may finish drawing.
start_editor "$@"
sleep 1.5

if command -v import >/dev/null; then
  import -window root -crop 888x735+0+0 +repage "$out"
else
  xwd -root -silent | convert xwd:- -crop 888x735+0+0 +repage "$out"
fi
echo "wrote $out"
if [ -s "$work/app.out" ] || [ -s "$work/app.err" ]; then
  echo "program output:"
  cat "$work/app.out" "$work/app.err"
fi
