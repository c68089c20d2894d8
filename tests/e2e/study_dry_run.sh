#!/usr/bin/env bash
# The dry run of a study against the player stand-in (kova-player-sim): every sequence and trial
# played without waiting on the trial clock, each player line printed as sent, and the stand-in
# receiving exactly those bytes in that order. Run for the built-in study and for the example study
# shipped with the package (its sequences in a CSV file beside it); then the example study end to
# end against the real stand-in player, kova-player, with clips made by ffmpeg: it finds all the
# study's clips ready, takes every line whole and is still there at the end.
#   tests/e2e/study_dry_run.sh EDITOR PLAYER_SIM EXAMPLE_STUDY [KOVA_PLAYER]
set -uo pipefail
e2e_name=study_dry_run
editor=$1 player_sim=$2 example=$3 stand_in=${4:-}
source "$(dirname "$0")/../shell/kova_test_lib.sh"
watchdog 170

# dry_run NAME SEQUENCES TRIALS [--study FILE]: one dry run, checked.
dry_run() {
  local name=$1 sequences=$2 trials=$3; shift 3
  start_player "$name-player"
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$editor" "$@" --dry-run >"$work/$name.out" 2>"$work/$name.err") ||
    fail "$name: the dry run failed: $(tail -3 "$work/$name.out")"
  grep -q "player localhost:4000 connected" "$work/$name.out" || fail "$name: the player was not reached"
  local summary
  summary=$(tail -1 "$work/$name.out")
  [[ $summary == "Dry run done: $sequences sequences, $((sequences * trials)) trials, "*", 0 not sent, in "*" s" ]] ||
    fail "$name: $summary"
  [ "$(grep -c '^ Trial ' "$work/$name.out")" = $((sequences * trials)) ] || fail "$name: not every trial was printed"
  local sent
  sent=$(grep -c '^  > ' "$work/$name.out")
  # Every line the dry run says it sent reached the stand-in, in order.
  wait_until 30 "the stand-in to log $sent lines" \
    bash -c "[ \"\$(grep -vc '#' '$work/$name-player.log')\" -ge $sent ]"
  diff <(sed -n 's/^  > //p' "$work/$name.out") <(grep -v '#' "$work/$name-player.log" | cut -d' ' -f2-) >"$work/$name.diff" ||
    fail "$name: the stand-in received other lines: $(head -5 "$work/$name.diff")"
  stop_process "$player_pid"
}

dry_run built-in 24 17
grep -q '^  > add C:/video/21.VOB$' "$work/built-in.out" || fail "built-in: no clip 21 sent"
dry_run example 6 9 --study "$example"
grep -q '^  > add C:/short/18.mpg$' "$work/example.out" || fail "example: no clip 18 sent"
grep -q '^  n=9,v=11,t=0,l=30.000000,' "$work/example.out" || fail "example: sequence 2's last trial does not start at 30"
grep -q '^  = clip 11, .*, L 30.0, step size 5$' "$work/example.out" || fail "example: the step-size schedule is not followed"

[ -n "$stand_in" ] || exit 0
command -v ffmpeg >/dev/null || skip "the run against kova-player needs ffmpeg"
mkdir -p "$work/C:/short" "$work/raw"
(cd "$work" && ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=duration=100:size=16x16:rate=25 -c:v mpeg2video \
   -g 25 -f vob -y ./C:/short/01.mpg) || fail "ffmpeg could not make the clip"
for n in 11 12 13 14 15 16 17 18; do cp "$work/C:/short/01.mpg" "$work/C:/short/$n.mpg"; done
wait_until 120 "port 4000 to be free" port_free 4000
(cd "$work" && exec "$stand_in" --headless --port 4000 --section "/kova_study_dry_run_$$" --study "$example" \
   --raw "$work/raw" --log "$work/frames.log") 2>"$work/stand-in.err" &
stand_in_pid=$!
started_pids+=("$stand_in_pid")
wait_until 60 "kova-player to listen" file_has "^# listening on 127.0.0.1:4000" "$work/frames.log"
wait_until 60 "kova-player's clip check" file_has "clips ready\\|not usable" "$work/stand-in.err"
grep -qx "all 9 clips ready" "$work/stand-in.err" || fail "kova-player's clip check: $(cat "$work/stand-in.err")"
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$editor" --study "$example" --dry-run >"$work/stand-in-run.out") ||
  fail "the dry run against kova-player failed: $(tail -3 "$work/stand-in-run.out")"
[[ $(tail -1 "$work/stand-in-run.out") == "Dry run done: 6 sequences, 54 trials, "*", 0 not sent, in "*" s" ]] ||
  fail "against kova-player: $(tail -1 "$work/stand-in-run.out")"
sed -n 's/^  > //p' "$work/stand-in-run.out" >"$work/stand-in-sent.txt"
sent_bytes=$(wc -c <"$work/stand-in-sent.txt")
wait_until 30 "kova-player to receive $sent_bytes bytes" \
  bash -c "[ \"\$(cat '$work/raw/connection-1.raw' 2>/dev/null | wc -c)\" -ge $sent_bytes ]"
cmp "$work/stand-in-sent.txt" "$work/raw/connection-1.raw" || fail "kova-player received other bytes than were sent"
is_running "$stand_in_pid" || fail "kova-player ended during the run: $(tail -5 "$work/stand-in.err")"
