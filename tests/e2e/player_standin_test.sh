#!/usr/bin/env bash
# End to end with the player stand-in: kova-player listens headless on 127.0.0.1:4000 in a folder
# holding tiny clips under ./C:/video/, and the experiment window test that drives the real player
# (VlcPlayerTest) drives it for two trials, asking the stand-in what it loaded and where it plays.
# Then the bytes the stand-in received on the tool's connection must be exactly those the player
# simulator receives for the same two trials, and its frame log must show the second clip from its
# second 319.
#   tests/e2e/player_standin_test.sh PATH/TO/kova_gui_tests PATH/TO/kova-player
# Exits 77 (skipped) when the ffmpeg command-line tool is not there.
set -u

gui_tests=$(realpath "${1:?usage: $0 PATH/TO/kova_gui_tests PATH/TO/kova-player}")
player=$(realpath "${2:?usage: $0 PATH/TO/kova_gui_tests PATH/TO/kova-player}")
here=$(cd "$(dirname "$0")" && pwd)
port=4000
# shellcheck source=tests/e2e/player_e2e_lib.sh
. "$here/player_e2e_lib.sh"

command -v ffmpeg >/dev/null || skip "needs the ffmpeg command-line tool (Debian package ffmpeg)"
refuse_busy_port

mkdir -p "$work/raw"
make_trial_clips "$work"

# The weights come from value files that say nothing changes: the frames pass as decoded.
(cd "$work" && exec "$player" --headless --port "$port" --files "$work/values" --raw "$work/raw" \
   --log "$work/frames.log") 2>"$work/player.err" &
player_pid=$!
started_pids+=("$player_pid")
stand_in_listens_or_ended() { file_has "^# listening" "$work/frames.log" || ! is_running "$player_pid"; }
poll_until 60 stand_in_listens_or_ended || true
file_has "^# listening on 127.0.0.1:$port" "$work/frames.log" || fail "the stand-in does not listen on 127.0.0.1:$port"

on_fail 'echo "the stand-in'"'"'s log:"; grep -v "^frame" "$work/frames.log"'
run_player_window_test "$gui_tests" "$work/test.log" || fail "the window test did not pass against the stand-in"
kill -0 "$player_pid" 2>/dev/null || fail "the stand-in ended during the test"

# The tool's connection is the first; the test's own console is the second.
expected=$'stop\nadd C:/video/10.VOB\npause\nseek 0000\nplay\nstop\nadd C:/video/21.VOB\npause\nseek 0319\nplay\nstop\n'
received=$(cat "$work/raw/connection-1.raw"; echo x)
[ "${received%x}" = "$expected" ] || fail "the tool sent other bytes than the player simulator receives: $(od -c "$work/raw/connection-1.raw" | head -20)"

# Frames shown: clip 10 from its start, then, once positioned, clip 21 from second 319. (Like the
# player, the stand-in starts an added clip at once, so a few frames from 0 s come before "pause".)
first21=$(sed -n '/^# command seek 0319/,$p' "$work/frames.log" | grep -m1 '^frame .*clip=C:/video/21.VOB' |
          sed 's/.* t=\([0-9.]*\) .*/\1/')
grep -q '^frame .*clip=C:/video/10.VOB t=0.000 ' "$work/frames.log" || fail "clip 10 was not shown from its start"
[ -n "$first21" ] || fail "no frame of clip 21 was shown"
awk -v t="$first21" 'BEGIN { exit !(t >= 319 && t < 320) }' || fail "clip 21 was first shown at $first21 s, not from 319 s"
grep -q '^# stopped C:/video/21.VOB' "$work/frames.log" || fail "the stand-in did not stop clip 21"
echo "PASS: the stand-in received the simulator's bytes and showed clip 10 from 0 s and clip 21 from $first21 s"
