#!/usr/bin/env bash
# Measures what the program costs while it waits for its peers: CPU time per second of the editor
# with no remote-control server (and, in experiment mode, no player), so that its links are tried
# again once a second for the whole span. Goal: at most 1 % of a core in a Release build.
#   bench/measure_idle_cpu.sh [BUILD_DIR] [SECONDS]     (defaults: build, 20)
# Environment: KOVA_EDITOR=PATH measures that program instead of the build's.
# KOVA_PLANTED=N: another user (nobody; needs root) plants N objects named as display reports beside
# the section first (goal then: at most 5 % of a core).
# Needs ports 8765 and 4000 free (tests/private_ports.sh gives it a network of its own).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
seconds=${2:-20}
editor=$(realpath -m "${KOVA_EDITOR:-$build/app/kova-matrix-editor}")
[ -x "$editor" ] || { echo "$0: no $editor (build the target kova-matrix-editor)" >&2; exit 1; }
e2e_name=idle_cpu
source "$root/tests/shell/kova_test_lib.sh"
watchdog $((120 + 3 * seconds))

start_display
wait_until 120 "port 8765 to be free" port_free 8765
wait_until 120 "port 4000 to be free" port_free 4000
ticks_per_second=$(clock_ticks_per_second)
if [ "${KOVA_PLANTED:-0}" -gt 0 ]; then plant_display_reports "$KOVA_PLANTED"; fi

# measure MODE ARGS...: one program, its start-up over, measured for the span.
measure() {
  local mode=$1 before after
  shift
  start_editor "$@"
  sleep 2  # the window's first draws are over
  before=$(cpu_ticks "$app_pid")
  sleep "$seconds"
  after=$(cpu_ticks "$app_pid")
  require_program_alive "after the span"
  close_editor
  awk -v t=$((after - before)) -v s="$seconds" -v hz="$ticks_per_second" -v m="$mode" \
    'BEGIN { printf "%-12s %5.2f %% of a core (%d ticks in %d s)\n", m, 100 * t / hz / s, t, s }'
}
measure editor
measure experiment --experiment
[ "${KOVA_PLANTED:-0}" -gt 0 ] && echo "with $KOVA_PLANTED objects of another user planted beside the section (goal: at most 5 % of a core)"
echo "goal: at most 1 % of a core; load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
