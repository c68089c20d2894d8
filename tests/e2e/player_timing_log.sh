#!/usr/bin/env bash
# kova-player's timing log in its window, with the commands of trial starts coming while frames are
# shown: every line names a frame with the time it was due. A state change that came between a
# frame's showing and its painting once took the frame's place in the log, leaving a line with
# intended_ms 0.000 that broke every lateness statistic.
#   tests/e2e/player_timing_log.sh PATH/TO/kova-player
set -euo pipefail
player=$(realpath "$1")
e2e_name=player_timing
source "$(dirname "$0")/../shell/kova_test_lib.sh"
watchdog 200
command -v ffmpeg >/dev/null || skip "needs the ffmpeg tool"

mkdir -p "$work/C:/video"
(cd "$work" && ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc=duration=20:size=320x240:rate=25" \
   -c:v mpeg2video -f vob -y ./C:/video/21.VOB) || fail "ffmpeg could not make the clip"
start_display
xprop -root -spy >/dev/null 2>&1 &  # a client that stays: the server resets when its last one leaves
started_pids+=($!)

(cd "$work" && exec "$player" --port 0 --files "$work/none" --timing-log "$work/timing.log") \
  >"$work/player.out" 2>"$work/player.err" &
app_pid=$!
started_pids+=("$app_pid")
wait_until 60 "the player to listen" file_has '^# listening' "$work/player.out"
port=$(sed -n 's/^# listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/player.out")
exec {console}<>"/dev/tcp/127.0.0.1/$port"

shown() { grep -vc '^#' "$work/timing.log" 2>/dev/null || true; }
# Trial starts as the editor sends them, and pauses and plays while frames come.
for round in 1 2 3 4 5 6; do
  before=$(shown)
  printf 'stop\nadd C:/video/21.VOB\n' >&$console
  sleep 0.35
  printf 'pause\nseek 0003\nplay\n' >&$console
  wait_until 60 "frames of round $round" eval '[ "$(shown)" -gt "$before" ]'
  printf 'pause\nplay\npause\nplay\n' >&$console
  sleep 0.3
done
printf 'stop\n' >&$console
require_program_alive "after the commands"

[ "$(shown)" -gt 6 ] || fail "only $(shown) frames in the timing log"
zero=$(awk '!/^#/ && $3 + 0 <= 0' "$work/timing.log")
[ -z "$zero" ] || fail "lines without the frame's intended time: $(head -3 <<<"$zero")"
echo "player timing log: OK ($(shown) frames, each with its intended time)"
