#!/usr/bin/env bash
# How long after a display starts the editor says that it cannot read the section: the editor runs
# as root with its section 0600, kova-player (headless) as nobody. Prints the time from starting the
# player to the editor's line on standard error, RUNS times. Needs root and free ports; runs on the
# display that is set, else on a virtual one of its own:
#   tests/private_ports.sh bench/measure_display_refusal.sh BUILD [RUNS]
set -euo pipefail
build=$(realpath "${1:?usage: measure_display_refusal.sh BUILD [RUNS]}"); runs=${2:-3}
[ "$(id -u)" = 0 ] || { echo "measure_display_refusal.sh: run as root (the display runs as nobody)" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
e2e_name=display_refusal
source "$root/tests/shell/kova_test_lib.sh"
chmod 755 "$work"
[ -n "${DISPLAY:-}" ] || start_display
for run in $(seq "$runs"); do
  section=/kova_display_refusal_$$_$run
  mkdir -p "$work/$run/player"; chown nobody:nogroup "$work/$run/player"
  (cd "$work/$run" && exec "$build/app/kova-matrix-editor" --section "$section") 2>"$work/$run/editor.err" >/dev/null &
  editor=$!
  started_pids+=("$editor")
  wait_until 60 "the editor's section" test -e "/dev/shm$section"
  start=$(now_ms)
  (cd "$work/$run/player" && exec setpriv --reuid=nobody --regid=nogroup --clear-groups \
     "$build/player/kova-player" --headless --port 0 --section "$section" --log /dev/null) >/dev/null 2>&1 &
  player=$!
  started_pids+=("$player")
  poll_interval=0.01 poll_until 60 file_has "has not applied" "$work/$run/editor.err" || fail "the editor said nothing of the display"
  echo "run $run: said $(( $(now_ms) - start )) ms after the display started: $(grep -m1 "has not applied" "$work/$run/editor.err")"
  stop_process "$player"; stop_process "$editor"
  rm -f "/dev/shm$section"
done
