#!/usr/bin/env bash
# Takes a PNG picture of the player stand-in's window on a virtual screen of its own: a generated
# 720 x 576 clip plays with one publication of the editor's start-up state (level L, chroma on)
# in a private section.
#   player/screenshot.sh OUTPUT.png [LEVEL]       (LEVEL default 4)
# Needs Xvfb, the ffmpeg tool and ImageMagick's import; uses build/tools/ beside this script.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 OUTPUT.png [LEVEL]" >&2
  exit 2
fi
out=$(realpath -m "$1")
level=${2:-4}
root=$(cd "$(dirname "$0")/../.." && pwd)
player=$root/build/player/kova-player
preview=$root/build/tools/preview/kova-preview
for tool in "$player" "$preview"; do
  [ -x "$tool" ] || { echo "$0: no $tool (build kova-player and kova-preview first)" >&2; exit 1; }
done

# shellcheck source=tools/private_display.sh
. "$root/tools/private_display.sh"
start_private_session player_screenshot

mkdir -p "$work/C:/video"
(cd "$work" && ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc=duration=20:size=720x576:rate=25" \
   -c:v mpeg2video -b:v 6M -g 12 -bf 2 -f vob -y ./C:/video/10.VOB)
"$preview" --demo-publish "$section" --level "$level" --chroma >/dev/null

start_private_display "$work"

(cd "$work" && exec "$player" --port 0 --section "$section") >"$work/player.out" 2>&1 &
session_pids+=($!)
for _ in $(seq 100); do grep -q '^# listening' "$work/player.out" && break; sleep 0.1; done
port=$(sed -n 's/^# listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/player.out")
[ -n "$port" ] || { echo "$0: the player did not start:" >&2; cat "$work/player.out" >&2; exit 1; }
exec {console}<>"/dev/tcp/127.0.0.1/$port"
printf 'add C:/video/10.VOB\n' >&$console

window=""
for _ in $(seq 150); do
  window=$(xwininfo -root -tree 2>/dev/null | awk '/"KOVA Player/ {print $1; exit}')
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "$0: no player window" >&2; exit 1; }
sleep 2.5
import -window "$window" "$out"
echo "wrote $out"
