#!/usr/bin/env bash
# kova-player ended by a stop signal (SIGTERM, SIGINT, SIGHUP), in its window and headless, and
# kova-preview too: each removes its display report from /dev/shm as it goes, so that the editor
# never reads a display that has ended as one that is still there. A window ends by the signal, as
# without a handler.
#   tests/e2e/player_stop_signals.sh PATH/TO/kova-player [PATH/TO/kova-preview]
set -euo pipefail
player=$(realpath "$1")
preview=${2:+$(realpath "$2")}
e2e_name=player_signals
source "$(dirname "$0")/../shell/kova_test_lib.sh"
watchdog 300
# A report left behind by a failure goes with the test.
on_cleanup 'rm -f "/dev/shm$section".display.*'

start_display
xprop -root -spy >/dev/null 2>&1 &  # a client that stays: the server resets when its last one leaves
started_pids+=($!)

# The report's name ends in a part drawn at random: found by listing, as the editor does.
report_of() { compgen -G "/dev/shm$section.display.$1.*" | head -n 1; }

for mode in window headless ${preview:+preview}; do
  for signal in TERM INT HUP; do
    out="$work/$mode-$signal.out"
    options=(--port 0 --section "$section")
    stdout=$out
    program=$player
    if [ "$mode" = headless ]; then options+=(--headless --log "$out"); stdout=$work/headless.stdout; fi
    if [ "$mode" = preview ]; then options=(--section "$section"); program=$preview; fi
    (cd "$work" && exec "$program" "${options[@]}") >"$stdout" 2>"$work/$mode-$signal.err" &
    app_pid=$!
    started_pids+=("$app_pid")
    wait_until 60 "the $mode display's report" report_of "$app_pid"
    report=$(report_of "$app_pid")
    [ "$mode" = preview ] || wait_until 60 "the $mode player to listen" file_has '^# listening' "$out"
    kill -s "$signal" "$app_pid"
    wait_until 60 "the $mode player to end on SIG$signal" program_ended
    note_end_of "$app_pid"
    [ ! -e "$report" ] || fail "the $mode display ended on SIG$signal ($ended_how) and left its report $report"
    if [ "$mode" != headless ]; then
      [ "$ended_how" = "signal $signal" ] || fail "the window ended by $ended_how, not by SIG$signal"
    fi
    echo "$mode, SIG$signal: the report went with the display ($ended_how)"
  done
done
echo "display stop signals: OK"
