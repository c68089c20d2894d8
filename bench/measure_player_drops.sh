#!/usr/bin/env bash
# Plays a 25 fps clip for 60 s in the player stand-in while the level is stepped 10 times a second
# through the whole chain: the remote-control server stand-in sends "C+" / "C-" every 100 ms, the
# program (on a private virtual display) steps L and publishes into its section, and kova-player
# reads the section before every frame and applies the weights, in its window on that display (or
# headless). Reports the frames shown, the frames dropped (not shown in time), the publications the
# player took, from its timing log the lateness of the frames (handed to the screen - intended:
# median, p99, worst) and the enhancement time, and the load average. Goals: no frame dropped at
# 720x576 and 1920x1080, p99 lateness at most 5 ms.
#   bench/measure_player_drops.sh [BUILD_DIR] [SECONDS] [WIDTHxHEIGHT] [window|headless]
#   (defaults: build, 60, 720x576, window)
# With KOVA_DROPS_KEEP=FOLDER the timing log and the player's messages are copied there.
# Needs port 8765 free (on a shared machine run it as tests/private_ports.sh bench/measure_player_drops.sh,
# as root: a private network of its own) and the ffmpeg tool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
seconds=${2:-60}
size=${3:-720x576}
mode=${4:-window}
editor=$build/app/kova-matrix-editor
remote_sim=$build/tools/kova-remote-sim
player=$build/player/kova-player
for tool in "$editor" "$remote_sim" "$player"; do
  [ -x "$tool" ] || { echo "$0: no $tool (build kova-matrix-editor, kova-remote-sim and kova-player)" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "$0: needs the ffmpeg tool" >&2; exit 1; }
e2e_name=drops
source "$root/tests/shell/kova_test_lib.sh"
watchdog $((seconds * 3 + 300))

mkdir -p "$work/C:/video"
(cd "$work" && ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc=duration=$((seconds + 5)):size=$size:rate=25" \
   -c:v mpeg2video -b:v 12M -g 12 -bf 2 -f vob -y ./C:/video/50.VOB) || fail "ffmpeg could not make the clip"

start_display
start_remote_server
start_editor
if [ "$mode" = headless ]; then
  (cd "$work" && exec "$player" --headless --port 0 --section "$section" --log "$work/frames.log" \
     --timing-log "$work/timing.log") 2>"$work/player.err" &
else
  (cd "$work" && exec "$player" --fullscreen --port 0 --section "$section" --timing-log "$work/timing.log") \
    >"$work/frames.log" 2>"$work/player.err" &
fi
started_pids+=($!)
wait_until 30 "the player to listen" file_has '^# listening' "$work/frames.log"
port=$(sed -n 's/^# listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/frames.log")
if [ "$mode" != headless ]; then
  player_viewable() {
    local id
    id=$(xwininfo -root -tree 2>/dev/null | awk '/"KOVA Player/ {print $1; exit}')
    [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'
  }
  wait_until 30 "the player's window" player_viewable
  # As in a lab, where the player is up well before the first trial: its window's first draws at
  # full screen are over before the clip starts.
  sleep 2
fi

exec {console}<>"/dev/tcp/127.0.0.1/$port"
echo "add C:/video/50.VOB" >&$console
steps=$((seconds * 10))
# Up and down in turn, so that L stays well inside its limits and every step publishes.
for _ in 1 2; do
  remote_send "repeat $((steps / 4)) up 100"
  remote_send "repeat $((steps / 4)) down 100"
done
sleep "$seconds"
echo "stop" >&$console
wait_until 30 "the player to stop" file_has 'C:/video/50.VOB' "$work/timing.log"
sleep 1
exec {console}>&-

if [ -n "${KOVA_DROPS_KEEP:-}" ]; then
  mkdir -p "$KOVA_DROPS_KEEP" && cp "$work/timing.log" "$work/player.err" "$KOVA_DROPS_KEEP/"
fi
shown=$(grep -vc '^#' "$work/timing.log")
dropped=$(grep -v '^#' "$work/timing.log" | tail -1 | awk '{print $6}')
sent=$(grep -c 'C[+-]' "$work/remote.out" || true)
echo "played ${seconds} s of a $size 25 fps MPEG-2 clip ($mode): $shown frames shown, $dropped dropped"
if [ "$mode" = headless ]; then
  publications=$(grep '^frame ' "$work/frames.log" | tail -1 | sed 's/.* pub=\([0-9]*\) .*/\1/')
  echo "level steps sent: $sent; publications taken by the player: $publications"
else
  echo "level steps sent: $sent"
fi
grep -v '^#' "$work/timing.log" | awk '{print $4 - $3, $5}' | sort -n | awk '
  { late[NR] = $1; enhance += $2; if ($2 > worstEnhance) worstEnhance = $2 }
  END { if (NR == 0) exit; p99 = late[int(NR * 0.99 + 0.999)]; if (p99 == "") p99 = late[NR];
        printf "lateness (handed - intended): median %.2f ms, p99 %.2f ms, worst %.2f ms\n", late[int((NR + 1) / 2)], p99, late[NR];
        printf "enhancement: mean %.2f ms, worst %.2f ms a frame\n", enhance / NR, worstEnhance }'
echo "goals: 0 dropped, p99 lateness <= 5 ms; load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
