#!/usr/bin/env bash
# The whole path of a remote-control step with the real peers: the remote-control server stand-in
# sends "C+", "C+", "C-" to the running program, and the decoder-side reader then finds L = 2 in
# the published block.
#   tests/e2e/window_remote_control.sh EDITOR REMOTE_SIM MONITOR
set -euo pipefail
editor=$(realpath "$1"); remote_sim=$(realpath "$2"); monitor=$(realpath "$3")
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$(dirname "$0")/../gui/with-display.sh" "$0" "$@"
fi
work=$(mktemp -d)
section="/kova_e2e_remote_$$"
sim_pid=""; app_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -f "/dev/shm$section"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; cat "$work/app.err" "$work/sim.out" >&2 2>/dev/null || true; exit 1; }

# The server takes its commands from a pipe, so that each mark is sent only once the one before
# has been handled: marks that arrive together are one message, and that is not what this tests.
mkfifo "$work/commands"
"$remote_sim" <"$work/commands" >"$work/sim.out" 2>&1 &
sim_pid=$!
exec 3>"$work/commands"
for _ in $(seq 100); do grep -q listening "$work/sim.out" 2>/dev/null && break; sleep 0.1; done

(cd "$work" && exec "$editor" --section "$section") >"$work/app.out" 2>"$work/app.err" &
app_pid=$!

publications() { cat "$work"/C:/log-*.log 2>/dev/null | grep -c 'Wrote Values' || true; }
step() {
  local before; before=$(publications)
  echo "$1" >&3
  for _ in $(seq 600); do
    [ "$(publications)" -gt "$before" ] && return 0
    sleep 0.1
  done
  fail "no publication after \"$1\""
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
kill -0 "$app_pid" || fail "the program ended"
echo "window remote control: OK"
