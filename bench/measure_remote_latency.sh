#!/usr/bin/env bash
# Measures the time from a remote-control step mark leaving the server to the new weights being
# visible in the section: the probe plays the remote-control server on 127.0.0.1:8765, the program
# runs on a private virtual display, and the probe sends "C+"/"C-" in turn and busy-polls its
# read-only view of the section. Goal: p99 <= 1 ms.
#   bench/measure_remote_latency.sh [BUILD_DIR] [COUNT]     (defaults: build, 1000)
# Environment:
#   KOVA_EDITOR=PATH          measure that program instead of the build's
#   KOVA_POLL_US=N            the probe sleeps N us between looks instead of busy-polling
#   KOVA_PRIORITY="chrt -f 10" (or "nice -n -10"; root) run the program, the probe and the virtual
#                             display through that command, ahead of the other work of the machine
#   KOVA_PLANTED=N            another user (nobody; needs root) plants N objects named as display
#                             reports beside the section first (goal then: p99 <= 50 ms)
#   KOVA_GAP_MS=N             pause N ms after each step (default 20), for the window to redraw
# Needs port 8765 free. Prints p50, p90, p99, max and mean with the load average, how long the
# program and the probe waited for a CPU meanwhile (the load of the machine rather than the
# program's own path), and the samples less the program's wait.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
count=${2:-1000}
editor=$(realpath -m "${KOVA_EDITOR:-$build/app/kova-matrix-editor}")
probe=$build/tests/e2e/kova-remote-latency-probe
for tool in "$editor" "$probe"; do
  [ -x "$tool" ] || { echo "$0: no $tool (build the targets kova-matrix-editor and kova-remote-latency-probe)" >&2; exit 1; }
done
e2e_name=latency
source "$root/tests/shell/kova_test_lib.sh"
watchdog $((300 + count / 10))

read -r -a priority <<<"${KOVA_PRIORITY:-}"
display_prefix=(${priority[@]+"${priority[@]}"})
start_display
wait_until 120 "port 8765 to be free" port_free 8765
${priority[@]+"${priority[@]}"} "$probe" --section "$section" --count "$count" --pid-file "$work/app.pid" --poll-us "${KOVA_POLL_US:-0}" --gap-ms "${KOVA_GAP_MS:-20}" \
  >"$work/probe.out" 2>"$work/probe.err" &
probe_pid=$!
started_pids+=("$probe_pid")
wait_until 30 "the probe to listen" file_has '^listening' "$work/probe.out"
if [ "${KOVA_PLANTED:-0}" -gt 0 ]; then plant_display_reports "$KOVA_PLANTED"; fi
editor_prefix=(${priority[@]+"${priority[@]}"})
start_editor
wait_until $((120 + count / 10)) "the probe to finish" bash -c "! kill -0 $probe_pid 2>/dev/null"
wait "$probe_pid" || fail "the probe failed: $(cat "$work/probe.err")"
require_program_alive "after the measurement"
sed -n 's/^\(step\|program\|probe\)/  &/p' "$work/probe.out"
if [ "${KOVA_POLL_US:-0}" -gt 0 ]; then how="sleeps $KOVA_POLL_US us between looks"; else how="busy-polls"; fi
if [ -n "${KOVA_PRIORITY:-}" ]; then how="$how; program, probe and display run through \"$KOVA_PRIORITY\""; fi
echo "probe: $how; ${KOVA_GAP_MS:-20} ms between steps"
[ "${KOVA_PLANTED:-0}" -gt 0 ] && echo "with $KOVA_PLANTED objects of another user planted beside the section (goal: p99 <= 50000 us)"
echo "goal: p99 <= 1000 us; load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
