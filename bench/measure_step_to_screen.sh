#!/usr/bin/env bash
# From a step of L to the screen, for both displays on the exact route: a 720 x 576, 25 fps
# MPEG-2 clip (B pictures) plays for SECONDS while the remote-control stand-in steps L 10 times a
# second through the program (on a private virtual display), which publishes each step. A watcher
# notes when each publication appears in the section; the display notes when each frame reached
# the screen and when the weights it carries were read: kova-player in its timing log (in its
# subject view), VLC (started by kova-vlc, pictures written by its yuv output as it shows them, into
# a file in /dev/shm)
# through its decoder's picture log. Reports, per display, how long after each publication the
# first frame carrying it reached the screen (p50, p99, largest, in frame periods), and the frames
# lost: the timing log's drops, VLC's own count ("stats" on its text port).
# Goals: kova-player p99 <= 3 frame periods, VLC p99 <= 5, none lost in either.
#   bench/measure_step_to_screen.sh [BUILD_DIR] [SECONDS] [player|vlc|both]   (defaults: build, 60, both)
# Run it with the port 4000 to itself: tests/private_ports.sh bench/measure_step_to_screen.sh (root)
# makes a private network for it. As root the program and the displays run as the user nobody
# (VLC refuses root, and a display reads only its own user's section). Needs ffmpeg, Xvfb and VLC.
# With KOVA_STEP_KEEP=FOLDER the logs are copied there; KOVA_VLC_OPTIONS adds options to VLC's
# command line (to try other settings).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
seconds=${2:-60}
which=${3:-both}
editor=$build/app/kova-matrix-editor
remote_sim=$build/tools/kova-remote-sim
player=$build/player/kova-player
launcher=$build/vlc/kova-vlc
plugin=$build/vlc/libkova_plugin.so
probe=$build/tests/e2e/kova-step-screen-probe
for tool in "$editor" "$remote_sim" "$player" "$launcher" "$plugin" "$probe"; do
  [ -e "$tool" ] || { echo "$0: no $tool (build kova-matrix-editor, kova-remote-sim, kova-player, kova-vlc," \
                           "kova_plugin and kova-step-screen-probe)" >&2; exit 1; }
done
for tool in ffmpeg Xvfb vlc; do command -v "$tool" >/dev/null || { echo "$0: needs $tool" >&2; exit 1; }; done
e2e_name=stepscreen
source "$root/tests/shell/kova_test_lib.sh"
watchdog $((seconds * 3 + 600))

as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  chmod 777 "$work"
fi
mkdir -p "$work/C:/video" "$work/home" "$work/plugins"
cp "$plugin" "$work/plugins/"
(cd "$work" && ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=duration=$((seconds + 10)):size=720x576:rate=25" \
   -c:v mpeg2video -b:v 6M -g 12 -bf 2 -f vob -y ./C:/video/50.VOB) || fail "ffmpeg could not make the clip"
chmod -R a+rwX "$work"

start_display
start_remote_server
editor_prefix=(${as_user[@]+"${as_user[@]}"})
start_editor
"$probe" watch "$section" "$work/publications.txt" &
watcher=$!
started_pids+=("$watcher")

# steps: 10 up and 10 down in turn, one step each 100 ms (L between 1 and 11).
step_for_a_while() {
  local rounds=$((seconds / 2))
  for _ in $(seq "$rounds"); do
    remote_send "repeat 10 up 100"
    remote_send "repeat 10 down 100"
  done
  sleep "$seconds"
}

measure_player() {
  (cd "$work" && exec ${as_user[@]+"${as_user[@]}"} "$player" --fullscreen --port 0 --section "$section" \
     --timing-log "$work/timing.log") >"$work/frames.log" 2>"$work/player.err" &
  local pid=$!
  started_pids+=("$pid")
  wait_until 30 "the player to listen" file_has '^# listening' "$work/frames.log"
  local port
  port=$(sed -n 's/^# listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/frames.log")
  sleep 2  # its window's first draws at full screen are over before the clip starts, as in a lab
  exec {console}<>"/dev/tcp/127.0.0.1/$port"
  echo "add C:/video/50.VOB" >&$console
  step_for_a_while
  echo "stop" >&$console
  sleep 1
  exec {console}>&-
  kill "$pid"; wait "$pid" 2>/dev/null || true
  "$probe" report "$work/publications.txt" 25 player "$work/timing.log" || fail "no publication reached kova-player's screen"
  local shown dropped
  shown=$(grep -vc '^#' "$work/timing.log")
  dropped=$(grep -v '^#' "$work/timing.log" | tail -1 | awk '{print $6}')
  echo "kova-player: $shown frames shown, $dropped dropped (its timing log)"
}

measure_vlc() {
  wait_until 120 "port 4000 to be free" port_free 4000
  # VLC's yuv output on a memory file system, followed as it grows.
  local screen
  screen=$(mktemp -d -p /dev/shm kova-step-screen.XXXXXX)
  chmod 777 "$screen"
  "$probe" frames "$screen/shown.yuv" "$work/screen.txt" &
  started_pids+=($!)
  # KOVA_VLC_OPTIONS: options split as words, as on a command line.
  # shellcheck disable=SC2086
  (cd "$work" && exec ${as_user[@]+"${as_user[@]}"} env HOME="$work/home" VLC_PLUGIN_PATH="$work/plugins" \
     "$launcher" --windowed --section "$section" -- --aout dummy --vout yuv --yuv-file "$screen/shown.yuv" \
     --yuv-chroma I420 --kova-picture-log "$work/pictures.log" -v ${KOVA_VLC_OPTIONS:-}) >"$work/vlc.log" 2>&1 &
  local pid=$!
  started_pids+=("$pid")
  wait_until 60 "VLC's text port" port_listened 4000
  exec {rc}<>/dev/tcp/127.0.0.1/4000
  echo "add C:/video/50.VOB" >&$rc
  step_for_a_while
  echo "stats" >&$rc
  timeout 2 cat <&$rc >"$work/rc.out" || true
  exec {rc}>&-
  # Ended by its process id: VLC's own "quit" ends every process of the group it was started in.
  kill "$pid"; wait "$pid" 2>/dev/null || true
  rm -rf "$screen"
  "$probe" report "$work/publications.txt" 25 vlc "$work/pictures.log" "$work/screen.txt" ||
    fail "no publication reached VLC's screen"
  local displayed lost
  displayed=$(sed -n 's/.*frames displayed *: *\([0-9]*\).*/\1/p' "$work/rc.out" | tail -1)
  lost=$(sed -n 's/.*frames lost *: *\([0-9]*\).*/\1/p' "$work/rc.out" | tail -1)
  echo "VLC: ${displayed:-?} pictures displayed, ${lost:-?} lost (its own count)"
}

case "$which" in
  player) measure_player ;;
  vlc) measure_vlc ;;
  both) measure_player; measure_vlc ;;
  *) echo "$0: player, vlc or both, not $which" >&2; exit 2 ;;
esac
if [ -n "${KOVA_STEP_KEEP:-}" ]; then
  mkdir -p "$KOVA_STEP_KEEP"
  cp "$work"/*.txt "$work"/*.log "$work"/*.err "$KOVA_STEP_KEEP/" 2>/dev/null || true
fi
echo "goals: kova-player p99 <= 3, VLC p99 <= 5 frame periods, none lost; load average" \
     "$(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
