#!/usr/bin/env bash
# How long the dry run of a whole study takes against the player stand-in (kova-player-sim): the
# editor's start, every sequence and trial, every line to the stand-in. Goal for the built-in study
# (24 sequences of 17 trials): under 5 s. Prints the wall time of each of RUNS runs and the dry
# run's own figure.
#   bench/measure_study_dry_run.sh [BUILD_DIR] [RUNS] [STUDY]     (defaults: build, 5, built-in)
# Needs port 4000 free (tests/private_ports.sh gives it a network of its own).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
runs=${2:-5}
study=${3:+$(realpath "$3")}
editor=$build/app/kova-matrix-editor
[ -x "$editor" ] || { echo "$0: no $editor (build the target kova-matrix-editor)" >&2; exit 1; }
player_sim=$build/tools/kova-player-sim
e2e_name=study_dry_run_bench
source "$root/tests/shell/kova_test_lib.sh"
watchdog $((60 + 30 * runs))

for run in $(seq "$runs"); do
  start_player "player-$run"
  started=$(now_ms)
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$editor" ${study:+--study "$study"} --dry-run >"$work/run-$run.out") ||
    fail "the dry run failed"
  ended=$(now_ms)
  echo "run $run: $((ended - started)) ms in all; $(tail -1 "$work/run-$run.out")"
  stop_process "$player_pid"
done
