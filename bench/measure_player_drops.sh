#!/usr/bin/env bash
# Plays a 720 x 576, 25 fps clip for 60 s in the player stand-in while the level is stepped 10 times
# a second through the whole chain: the remote-control server stand-in sends "C+" / "C-" every
# 100 ms, the program (on a private virtual display) steps L and publishes into its section, and
# kova-player reads the section before every frame and applies the weights. Reports the frames
# shown, the frames dropped (not shown in time), the publications the player took and the load
# average. Goal: no frame dropped.
#   bench/measure_player_drops.sh [BUILD_DIR] [SECONDS]     (defaults: build, 60)
# Needs port 8765 free (run it inside `isolated` on a shared machine) and the ffmpeg tool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
seconds=${2:-60}
editor=$build/app/kova-matrix-editor
remote_sim=$build/tools/kova-remote-sim
player=$build/tools/player/kova-player
for tool in "$editor" "$remote_sim" "$player"; do
  [ -x "$tool" ] || { echo "$0: no $tool (build kova-matrix-editor, kova-remote-sim and kova-player)" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "$0: needs the ffmpeg tool" >&2; exit 1; }
e2e_name=drops
source "$root/tests/e2e/fault_lib.sh"
watchdog $((seconds * 3 + 300))

mkdir -p "$work/C:/video"
(cd "$work" && ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc=duration=$((seconds + 5)):size=720x576:rate=25" \
   -c:v mpeg2video -b:v 6M -g 12 -bf 2 -f vob -y ./C:/video/50.VOB) || fail "ffmpeg could not make the clip"

start_display
start_remote_server
start_editor
(cd "$work" && exec "$player" --headless --port 0 --section "$section" --log "$work/frames.log") 2>"$work/player.err" &
e2e_pids+=($!)
wait_until 30 "the player to listen" file_has '^# listening' "$work/frames.log"
port=$(sed -n 's/^# listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/frames.log")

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
wait_until 30 "the player to stop" file_has '^# stopped C:/video/50.VOB' "$work/frames.log"
exec {console}>&-

shown=$(grep -c '^frame ' "$work/frames.log")
last=$(grep '^frame ' "$work/frames.log" | tail -1)
dropped=$(sed 's/.* dropped=\([0-9]*\) .*/\1/' <<<"$last")
publications=$(sed 's/.* pub=\([0-9]*\) .*/\1/' <<<"$last")
sent=$(grep -c 'C[+-]' "$work/remote.out" || true)
echo "played ${seconds} s of a 720x576 25 fps MPEG-2 clip: $shown frames shown, $dropped dropped"
echo "level steps sent: $sent; publications taken by the player: $publications"
echo "goal: 0 dropped; load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
