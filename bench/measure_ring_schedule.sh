#!/usr/bin/env bash
# Measures the layout schedule of one whole ring trial (about 2.5 minutes). The probe plays the video
# player on 127.0.0.1:4000 and watches the section's header; the program runs in experiment mode on
# a private virtual display, and Proceed is pressed four times for subject sequence 1 (trials 1 to 3
# are cut short, trial 4 is a ring trial). Each of the 79 layout switches is compared with its ideal
# time from the trial start (the arrival of trial 4's "play"; the trial clock starts right after it
# is sent): ring 0-2 s, corner 2-3 s, ring 3-5 s, ..., corner 119-120 s, and "stop" at 120 s.
# Goals: mean |error| <= 1 ms, p99 <= 5 ms, no growth from the first to the last switch, stop
# within 5 ms.
#   bench/measure_ring_schedule.sh [BUILD_DIR]     (default: build)
# Environment: KOVA_EDITOR=PATH measures that program instead of the build's; KOVA_PRIORITY=
# "chrt -f 10" (or "nice -n -10"; root) runs the program, the probe and the virtual display through
# that command, ahead of the other work of a loaded machine.
# Needs port 4000 free and xdotool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
editor=$(realpath -m "${KOVA_EDITOR:-$build/app/kova-matrix-editor}")
probe=$build/tests/e2e/kova-ring-schedule-probe
for tool in "$editor" "$probe"; do
  [ -x "$tool" ] || { echo "$0: no $tool (build the targets kova-matrix-editor and kova-ring-schedule-probe)" >&2; exit 1; }
done
command -v xdotool >/dev/null || { echo "$0: needs xdotool (Debian package xdotool)" >&2; exit 1; }
e2e_name=ring
source "$root/tests/shell/kova_test_lib.sh"
watchdog 600

read -r -a priority <<<"${KOVA_PRIORITY:-}"
display_prefix=(${priority[@]+"${priority[@]}"})
editor_prefix=(${priority[@]+"${priority[@]}"})
start_display
wait_until 120 "port 4000 to be free" port_free 4000
${priority[@]+"${priority[@]}"} "$probe" --section "$section" --trial 4 --pid-file "$work/app.pid" \
  >"$work/probe.out" 2>"$work/probe.err" &
probe_pid=$!
started_pids+=("$probe_pid")
wait_until 30 "the probe to listen" file_has '^listening' "$work/probe.out"
start_editor --experiment
wait_until 30 "the program to connect to the probe" file_has '^connected' "$work/probe.out"

enter_subject R01 1
# The first press starts trial 1; the later ones end the trial before and start the next (its record
# written at its start), a running test trial asking for a confirming press first.
press_proceed
for trial in 1 2 3 4; do
  [ "$trial" = 1 ] || proceed_to_record "$work/R01" "$trial"
  wait_until 60 "the play command of trial $trial" file_has " play $trial\$" "$work/probe.out"
done
echo "trial 4 started; its 120 s run..."
wait_until 200 "the probe to finish" bash -c "! kill -0 $probe_pid 2>/dev/null"
wait "$probe_pid" || fail "the probe did not see the trial end: $(cat "$work/probe.err")"
require_program_alive "after the ring trial"
grep -q '^n=4,v=31,t=[0-9]*,l=-20.000000,ring=yes,video_type=hi_action$' "$work/R01" ||
  fail "no ring-trial record for trial 4 in the results file"
sed -n '/^layout switches/,$p' "$work/probe.out"
if [ -n "${KOVA_PRIORITY:-}" ]; then echo "program, probe and display ran through \"$KOVA_PRIORITY\""; fi
echo "goals: mean |error| <= 1 ms, p99 |error| <= 5 ms, no growth, stop error <= 5 ms;" \
     "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
