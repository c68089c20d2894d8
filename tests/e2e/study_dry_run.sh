#!/usr/bin/env bash
# The dry run of a study against the player stand-in (kova-player-sim): every sequence and trial
# played without waiting on the trial clock, each player line printed as sent, and the stand-in
# receiving exactly those bytes in that order. Run for the built-in study and for the example study
# shipped with the package (its sequences in a CSV file beside it).
#   tests/e2e/study_dry_run.sh EDITOR PLAYER_SIM EXAMPLE_STUDY
set -uo pipefail
e2e_name=study_dry_run
editor=$1 player_sim=$2 example=$3
source "$(dirname "$0")/../shell/kova_test_lib.sh"
watchdog 100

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
