#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP close the program as its close box does: in experiment mode the results
# file holds every record the results view showed, standard error and the run record name the
# signal (the run log keeps its listed lines only), and the process ends by that signal.
#   tests/e2e/fault_signals.sh EDITOR MONITOR
set -euo pipefail
editor=$(realpath "$1"); monitor=$(realpath "$2")
e2e_name=signals
source "$(dirname "$0")/../shell/kova_test_lib.sh"
watchdog 500
have_xdotool || skip "needs xdotool (Debian package xdotool) to click the window"

start_display
for signal in TERM INT HUP; do
  rm -rf "$work/C:" "$work/S_$signal" "$work/S_$signal.run"
  start_editor --experiment
  enter_subject "S_$signal" 4
  press_proceed
  wait_until 60 "the first trial's record" records_at_least "$work/S_$signal" 1
  kill -s "$signal" "$app_pid"
  wait_until 60 "the program to close on SIG$signal" program_ended
  note_end_of "$app_pid"
  [ "$ended_how" = "signal $signal" ] || fail "SIG$signal: the program ended with $ended_how"
  last=$(tail -n 1 "$work"/C:/log-*.log)
  [ "$last" = "Reset enhancement level to 0.000000" ] || fail "SIG$signal: the run log ends with: $last"
  grep -qx "kova-matrix-editor: closing: received SIG$signal" "$work/app.err" || fail "SIG$signal: not said: $(cat "$work/app.err")"
  last=$(tail -n 1 "$work/S_$signal.run")
  [ "${last%%$'\t'*}" = "run_end=ended at trial 1 of 17 by signal SIG$signal" ] || fail "SIG$signal: the run record ends with: $last"
  grep -q $'^trial=1\t.*\tended=signal SIG'"$signal"$'\t' "$work/S_$signal.run" || fail "SIG$signal: trial 1's end: $(cat "$work/S_$signal.run")"
  head -n 2 "$work/S_$signal" | tr '\n' ' ' | grep -qx "sID=S_$signal sequence=4 " || fail "SIG$signal: results header"
  [ "$(tail -c 1 "$work/S_$signal" | od -An -c | tr -d ' ')" = '\n' ] || fail "SIG$signal: results end in a cut record"
  echo "SIG$signal: OK (closed as by the close box, results whole, stderr and run record say why, ended by the signal)"
done
