#!/usr/bin/env bash
# The whole path of a remote-control step with the real peers: the remote-control server stand-in
# sends "C+", "C+", "C-" to the running program, and the decoder-side reader then finds L = 2 in
# the published block.
#   tests/e2e/window_remote_control.sh EDITOR REMOTE_SIM MONITOR
set -euo pipefail
editor=$(realpath "$1"); remote_sim=$(realpath "$2"); monitor=$(realpath "$3")
section="/kova_e2e_remote_$$"
source "$(dirname "$0")/../shell/kova_test_lib.sh"
watchdog 110  # within the test's time-out

start_display
# The server takes its commands from a pipe, so that each mark is sent only once the one before
# has been handled: marks that arrive together are one message, and that is not what this tests.
start_remote_server sim
start_editor

step() {
  local before; before=$(publications)
  remote_send "$1"
  wait_until 60 "a publication after \"$1\"" publications_above "$before"
}
step up
step up
step down
log=$(cat "$work"/C:/log-*.log)
[ "$log" = $'Successfully connected to Remote Control ServerWrote Values\nWrote Values\nWrote Values' ] ||
  fail "the run log holds: $log"

[ "$(publications)" = 3 ] || fail "expected three publications, the log holds: $log"

# The block as the decoder sees it: code-2 cells weigh abs(L) = 2, code-3 cells 2 * 1.5 = 3.
block=$("$monitor" --section "$section" --raw)
[ "$(head -c 17 <<<"$block")" = $'0\n000\n000\n0\n1.00' ] || fail "unexpected block start: $(head -c 17 <<<"$block")"
grep -q '^2.00$' <<<"$block" || fail "no weight 2.00 in the block"
grep -q '^3.00$' <<<"$block" || fail "no weight 3.00 in the block"
require_program_alive "after the steps"
echo "window remote control: OK"
