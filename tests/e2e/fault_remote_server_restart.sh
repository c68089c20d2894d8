#!/usr/bin/env bash
# The remote-control server dies in the middle of a session and a new one starts on the same port.
# The program must carry on: no crash, no busy loop on the dead connection (its CPU time stays low,
# trying again once a second), the loss said on standard error, the new server reached in the
# background and its steps taken, and the window still answers: a click on "Default" publishes, and
# the published level is the one stepped last.
#   tests/e2e/fault_remote_server_restart.sh EDITOR REMOTE_SIM MONITOR
set -euo pipefail
editor=$(realpath "$1"); remote_sim=$(realpath "$2"); monitor=$(realpath "$3")
e2e_name=remote_restart
source "$(dirname "$0")/../shell/kova_test_lib.sh"
watchdog 400
have_xdotool || skip "needs xdotool (Debian package xdotool) to click the window"

start_display
start_remote_server remote1
start_editor
case "$(run_log)" in
  "Successfully connected to Remote Control Server"*) ;;
  *) fail "the program did not connect to the server: $(run_log)" ;;
esac

# Two steps through the first server: L 1 -> 2 -> 3.
for n in 1 2; do
  remote_send up
  wait_until 60 "publication $n" publications_above $((n - 1))
done

# The idle program's CPU use as the baseline, then the same span with the server gone, from the
# moment the loss is said (the status line it brings is drawn once, within the span).
ticks_per_second=$(clock_ticks_per_second)
span_s=8
idle_before=$(cpu_ticks "$app_pid"); sleep "$span_s"; idle_after=$(cpu_ticks "$app_pid")
kill_remote_server
wait_until 60 "the loss said" file_has 'Lost the connection to the remote control server' "$work/app.err"
gone_before=$(cpu_ticks "$app_pid"); sleep "$span_s"; gone_after=$(cpu_ticks "$app_pid")
require_program_alive "after the server was killed"
idle_ticks=$((idle_after - idle_before))
gone_ticks=$((gone_after - gone_before))
echo "CPU over ${span_s} s: ${idle_ticks} ticks with the server, ${gone_ticks} ticks without (${ticks_per_second} ticks/s)"
# A loop on the closed socket would take a whole core, or on a loaded machine at least a good share
# of one; trying again once a second costs next to nothing. The baseline is this program's own
# idle cost in this build (a sanitizer's build costs more): allow twice it, and a tenth of a core.
limit=$((2 * idle_ticks + span_s * ticks_per_second / 10))
[ "$gone_ticks" -le "$limit" ] || fail "the program used ${gone_ticks} ticks in ${span_s} s after the server went (limit ${limit}): busy loop on the closed connection?"

# A new server on the same port: the program connects to it within a second or two, and its steps
# arrive: L 3 -> 4 -> 3.
start_remote_server remote2
wait_until 60 "the program to reach the new server" file_has 'client connected' "$work/remote2.out"
wait_until 60 "the return said" file_has 'Connected to the remote control server again' "$work/app.err"
before=$(publications)
remote_send up
wait_until 60 "a step through the new server" publications_above "$before"
before=$(publications)
remote_send down
wait_until 60 "a second step through the new server" publications_above "$before"
! run_log | grep -q 'remote control server' || fail "the run log has the link's changes: $(run_log)"

# The window still works: "Default" re-applies the pattern and publishes, still with L = 3.
before=$(publications)
click 337 522
wait_until 60 "a publication after clicking Default" publications_above "$before"
require_program_alive "after the click"
read_block "$work/block"
check_blocks <(cat "$work/block"; printf '\0') >/dev/null || fail "malformed block"
grep -qx '3.00' "$work/block" || fail "the block does not hold L = 3: $(sort -u "$work/block" | tr '\n' ' ')"
grep -qx '4.50' "$work/block" || fail "the block does not hold L * k = 4.50"
echo "remote-control server killed and restarted: OK (reconnected, steps taken, window answers, no busy loop)"
