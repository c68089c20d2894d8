#!/usr/bin/env bash
# The remote-control server floods the program: 10 000 "C+" marks as fast as it can send them, then
# 10 000 "C-". The program takes the stream 40 bytes at a time (one step per read), so L climbs to
# its ceiling of 200 and falls to its floor of 0. Meanwhile a decoder-side reader polls the section
# (kova-monitor --watch --raw): every block it sees must be well formed (the 12-byte header, 127
# five-byte slots that read as weights, a whole last weight) and within the limits (weights between
# 0 and 1.5 x 200). After the flood, a single later mark must still be handled within a deadline,
# the window must still answer a click, and the program's memory must not have grown without bound.
#   tests/e2e/load_remote_flood.sh EDITOR REMOTE_SIM MONITOR
set -euo pipefail
editor=$(realpath "$1"); remote_sim=$(realpath "$2"); monitor=$(realpath "$3")
e2e_name=flood
source "$(dirname "$0")/../shell/kova_test_lib.sh"
watchdog 800
marks=${KOVA_FLOOD_MARKS:-10000}

# The published L, read back from the block: code-3 weights (the highest at L >= 1) are 1.5 L.
level_in_section() {
  read_block "$work/block" || return 1
  check_blocks <(cat "$work/block"; printf '\0') | awk '{printf "%d", $3 / 1.5 + 0.5}'
}
level_is() { [ "$(level_in_section)" = "$1" ]; }
# At L = 0 the code-2 and code-3 weights are 0 and the highest weight is the unchanged 1.00.
floor_reached() { read_block "$work/block" && [ "$(check_blocks <(cat "$work/block"; printf '\0') | cut -d' ' -f2)" = 0 ]; }

start_display
start_remote_server
start_editor
remote_send up
wait_until 60 "the first publication" publications_above 0
rss_start=$(rss_kb "$app_pid")

"$monitor" --section "$section" --watch --raw >"$work/snapshots" 2>"$work/monitor.err" &
monitor_pid=$!
started_pids+=("$monitor_pid")

started=$(now_ms)
remote_send "repeat $marks up 0"
wait_until 300 "L to reach its ceiling of 200" level_is 200
up_ms=$(( $(now_ms) - started ))
rss_top=$(rss_kb "$app_pid")
started=$(now_ms)
remote_send "repeat $marks down 0"
wait_until 300 "L to reach its floor of 0" floor_reached
down_ms=$(( $(now_ms) - started ))

# Wait for the server to have sent everything, then for the program to drain its socket: the
# run log stops growing.
wait_until 300 "the server to send every mark" bash -c "[ \$(grep -c '^sent' '$work/remote.out') -ge $((2 * marks + 1)) ]"
drained() {
  local now; now=$(publications)
  [ "$now" = "${last_count:-}" ] && return 0
  last_count=$now
  sleep 1
  return 1
}
wait_until 300 "the program to take the whole flood" drained
require_program_alive "after the flood"
steps=$(publications)
# 2 x marks x 2 bytes, at most 40 bytes a read, every read of three bytes or more holding a mark:
# far fewer steps would mean bytes were dropped.
# Whole reads of 40 bytes first, then 95 % of them.
# shellcheck disable=SC2017
min_steps=$(( 2 * marks * 2 / 40 * 95 / 100 ))
[ "$steps" -ge "$min_steps" ] || fail "only $steps steps for the flood (at least $min_steps expected): bytes lost?"

# A later mark is handled within the deadline: L 0 -> 1.
started=$(now_ms)
remote_send up
wait_until 30 "a later mark to be handled" level_is 1
later_ms=$(( $(now_ms) - started ))

# The window answers: "Default" publishes.
if have_xdotool; then
  before=$(publications)
  click 337 522
  wait_until 30 "a publication after clicking Default" publications_above "$before"
fi

kill -TERM "$monitor_pid"
wait "$monitor_pid" 2>/dev/null || true
summary=$(check_blocks "$work/snapshots") || fail "the reader saw a malformed block"
read -r blocks low high <<<"$summary"
awk -v low="$low" -v high="$high" 'BEGIN { exit !(low >= 0 && high <= 300) }' ||
  fail "weights outside the limits: lowest $low, highest $high"
unsteady=$(grep -c 'kept changing' "$work/monitor.err" || true)
rss_end=$(rss_kb "$app_pid")
echo "flood of 2 x $marks marks: $steps publications (one per read of up to 40 bytes);" \
     "ceiling after $up_ms ms, floor after $down_ms ms; a later mark handled in $later_ms ms"
echo "reader: $blocks distinct blocks, all well formed, weights $low..$high; $unsteady unsteady reads"
echo "memory (VmRSS): $rss_start kB before, $rss_top kB at the ceiling, $rss_end kB after"
# The flood adds no state: allow 20 MB for allocator and toolkit caches. A sanitizer build keeps
# freed memory in quarantine, so there the figures are only reported.
if ! grep -q 'libasan' "/proc/$app_pid/maps"; then
  [ "$rss_end" -le $((rss_start + 20480)) ] || fail "the program grew from $rss_start kB to $rss_end kB"
fi
echo "remote-control flood: OK"
