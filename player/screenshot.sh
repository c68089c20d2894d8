#!/usr/bin/env bash
# Takes a PNG picture of the player stand-in's window on a virtual screen of its own: a generated
# 720 x 576 clip plays with one publication of the editor's start-up state (level L, chroma on)
# in a private section.
#   player/screenshot.sh OUTPUT.png [LEVEL]       (LEVEL default 4)
# Needs Xvfb, the ffmpeg tool and ImageMagick's import; uses the build folder build/ of this tree.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 OUTPUT.png [LEVEL]" >&2
  exit 2
fi
out=$(realpath -m "$1")
level=${2:-4}
root=$(cd "$(dirname "$0")/.." && pwd)
player=$root/build/player/kova-player
preview=$root/build/tools/preview/kova-preview
for tool in "$player" "$preview"; do
  [ -x "$tool" ] || { echo "$0: no $tool (build kova-player and kova-preview first)" >&2; exit 1; }
done

e2e_name=player_screenshot section="/kova_player_screenshot_$$" display_size=1024x768
# shellcheck source=tests/shell/kova_test_lib.sh
source "$root/tests/shell/kova_test_lib.sh"

mkdir -p "$work/C:/video"
(cd "$work" && ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc=duration=20:size=720x576:rate=25" \
   -c:v mpeg2video -b:v 6M -g 12 -bf 2 -f vob -y ./C:/video/10.VOB)
"$preview" --demo-publish "$section" --level "$level" --chroma >/dev/null

start_display

(cd "$work" && exec "$player" --port 0 --section "$section") >"$work/player.out" 2>&1 &
started_pids+=($!)
wait_until 30 "the player to listen" file_has '^# listening' "$work/player.out"
port=$(sed -n 's/^# listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/player.out")
exec {console}<>"/dev/tcp/127.0.0.1/$port"
printf 'add C:/video/10.VOB\n' >&$console

player_window() { xwininfo -root -tree 2>/dev/null | awk '/"KOVA Player/ {print $1; exit}'; }
player_window_shown() { [ -n "$(player_window)" ]; }
wait_until 30 "the player's window" player_window_shown
window=$(player_window)
sleep 2.5
import -window "$window" "$out"
echo "wrote $out"
