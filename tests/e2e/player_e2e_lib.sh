# shellcheck shell=bash
# Sourced by the end-to-end tests of the player's port (the real player and the stand-in): the
# shared test library, the trial clips, the port check and the window test that drives the player.
# Before sourcing, set port and here (this folder).

# shellcheck disable=SC2154
source "$here/../shell/kova_test_lib.sh"

# Fails the script when something already answers on the player's port.
refuse_busy_port() {
  port_free "$port" || fail "something already listens on 127.0.0.1:$port"
}

# await_player WHO: the player just started in the background ($player_pid, ended at exit) listens on
# the port within 60 s, or the script fails naming WHO. (A connection of its own tells: not for a
# player that counts its connections.)
await_player() {
  started_pids+=("$player_pid")
  poll_until 60 listens_or_ended "$port" "$player_pid" || true
  port_listened "$port" || fail "$1 does not listen on 127.0.0.1:$port"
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
    (cd "$folder" && ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc=duration=$seconds:size=64x48:rate=25" \
       -c:v mpeg2video -g 25 -f vob -y "./C:/video/$video.VOB") || fail "ffmpeg could not make clip $video"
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
