# shellcheck shell=bash
# Sourced by the end-to-end tests of the player's port (the real player and the stand-in): the
# trial clips, the port check, the window test that drives the player, and stopping the player.
# Before sourcing, set port and here (this folder).

# Makes the work folder ($work); at exit the player (player_pid, once set) is stopped and the
# folder removed.
make_work_folder() {
  work=$(mktemp -d)
  player_pid=""
  trap 'stop_player "$player_pid"; rm -rf "$work"' EXIT
  trap 'exit 1' INT TERM
}

# Fails the script when something already answers on the player's port.
refuse_busy_port() {
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "FAIL: something already listens on 127.0.0.1:$port" >&2
    exit 1
  fi
}

# The clips of trials 1 and 2 of sequence 1 under FOLDER/C:/video/: videos 10 (from 0 s) and 21
# (from 319 s). ffmpeg would take "C:/..." for a protocol name, hence the leading "./". Tiny
# pictures, but at a normal frame rate: a player ends a playing clip only at its next frame, and with
# a frame every half second the "stop" of one trial could outlast the 350 ms after which the next
# clip is positioned.
make_trial_clips() {
  local folder=$1 clip video seconds
  mkdir -p "$folder/C:/video"
  for clip in 10:60 21:400; do
    video=${clip%%:*} seconds=${clip##*:}
    if ! (cd "$folder" && ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc=duration=$seconds:size=64x48:rate=25" \
           -c:v mpeg2video -g 25 -f vob -y "./C:/video/$video.VOB"); then
      echo "FAIL: ffmpeg could not make clip $video" >&2
      exit 1
    fi
  done
}

# Runs the experiment window test that drives the player on the port (VlcPlayerTest), writing its
# output to LOG and showing it; succeeds when that one test ran and passed.
run_player_window_test() {
  local gui_tests=$1 log=$2 status
  KOVA_VLC_E2E=1 "$here/../gui/with-display.sh" "$gui_tests" --gtest_filter='VlcPlayerTest.*' >"$log" 2>&1
  status=$?
  cat "$log"
  [ "$status" -eq 0 ] && grep -q '^\[  PASSED  \] 1 test' "$log" && ! grep -q 'SKIPPED' "$log"
}

# Stops the process PID (when set): TERM, up to 5 s to end, then KILL.
stop_player() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
