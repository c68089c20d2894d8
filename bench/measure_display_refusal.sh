#!/usr/bin/env bash
# How long after a display starts the editor says that it cannot read the section: the editor runs
# as root with its section 0600, kova-player (headless) as nobody. Prints the time from starting the
# player to the editor's line on standard error, RUNS times. Needs root, a display and free ports:
#   tests/private_ports.sh tests/gui/with-display.sh bench/measure_display_refusal.sh BUILD [RUNS]
set -euo pipefail
build=$(realpath "${1:?usage: measure_display_refusal.sh BUILD [RUNS]}"); runs=${2:-3}
[ "$(id -u)" = 0 ] || { echo "measure_display_refusal.sh: run as root (the display runs as nobody)" >&2; exit 2; }
now_ms() { date +%s%3N; }
for run in $(seq "$runs"); do
  section=/kova_display_refusal_$$_$run
  work=$(mktemp -d); chmod 755 "$work"; mkdir "$work/player"; chown nobody:nogroup "$work/player"
  (cd "$work" && exec "$build/app/kova-matrix-editor" --section "$section") 2>"$work/editor.err" >/dev/null &
  editor=$!
  until [ -e "/dev/shm$section" ]; do sleep 0.05; done
  start=$(now_ms)
  (cd "$work/player" && exec setpriv --reuid=nobody --regid=nogroup --clear-groups \
     "$build/player/kova-player" --headless --port 0 --section "$section" --log /dev/null) >/dev/null 2>&1 &
  player=$!
  until grep -q "has not applied" "$work/editor.err"; do sleep 0.01; done
  echo "run $run: said $(( $(now_ms) - start )) ms after the display started: $(grep -m1 "has not applied" "$work/editor.err")"
  kill "$player" "$editor"; wait "$player" "$editor" 2>/dev/null || true
  rm -f "/dev/shm$section"; rm -rf "$work"
done
