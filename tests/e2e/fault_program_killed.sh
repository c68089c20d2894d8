#!/usr/bin/env bash
# The program is killed (SIGKILL) in the middle of an experiment run, during a burst of level
# steps. Nothing it has written may be lost: every record seen in the results file before the kill
# is still there, the file ends on a whole line, the staircase has no gap, and it reaches the level
# that the section shows (each step writes its record and then publishes, so the last record may
# be one step ahead of the section, never behind it).
#   tests/e2e/fault_program_killed.sh EDITOR REMOTE_SIM PLAYER_SIM MONITOR
set -euo pipefail
editor=$(realpath "$1"); remote_sim=$(realpath "$2"); player_sim=$(realpath "$3"); monitor=$(realpath "$4")
e2e_name=program_killed
source "$(dirname "$0")/../shell/kova_test_lib.sh"
watchdog 400
have_xdotool || skip "needs xdotool (Debian package xdotool) to type into the panel and press Proceed"

results="$work/S02"
start_display
start_player
start_remote_server
start_editor --experiment

# Trial 1 of sequence 2, the training clip: L 0, step size 2, ring layout.
enter_subject S02 2
press_proceed
wait_until 90 "the first record" records_at_least "$results" 1

# Single steps, each record awaited: another process reads it, so it has left the program.
for n in 2 3 4; do
  remote_send up
  wait_until 90 "record $n" records_at_least "$results" "$n"
done

# A burst of 60 steps, 10 ms apart; the kill comes once at least 10 of them are on file.
remote_send "repeat 60 up 10"
wait_until 90 "records of the burst" records_at_least "$results" 14
cp "$results" "$work/seen-before-kill"
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
read_block "$work/block"
cp "$results" "$work/after-kill"

# Every line seen before the kill is still there, unchanged.
seen_size=$(stat -c %s "$work/seen-before-kill")
cmp -s -n "$seen_size" "$work/seen-before-kill" "$work/after-kill" || fail "records seen before the kill changed or went"
[ -z "$(tail -c 1 "$work/after-kill")" ] || fail "the results file ends in a partial line"

# The staircase: 0, 2, 4, ... without a gap, every line a whole record.
mapfile -t lines <"$work/after-kill"
[ "${lines[0]}" = "sID=S02" ] && [ "${lines[1]}" = "sequence=2" ] || fail "header: ${lines[*]:0:2}"
expected_level=0
for line in "${lines[@]:2}"; do
  [[ "$line" =~ ^n=1,v=10,t=[0-9]+,l=([0-9]+)\.000000,ring=yes,video_type=training$ ]] || fail "not a whole record: $line"
  [ "${BASH_REMATCH[1]}" = "$expected_level" ] || fail "the staircase jumps from $((expected_level - 2)) to ${BASH_REMATCH[1]}"
  expected_level=$((expected_level + 2))
done
last_level=$((expected_level - 2))

# The level the section shows (code-3 weights are 1.5 L, the highest weight of the block).
published=$(check_blocks <(cat "$work/block"; printf '\0') $'4\n010\n\n\n\n\n0\n' | awk '{printf "%d", $3 / 1.5 + 0.5}')
echo "at the kill: $(( ${#lines[@]} - 2 )) records on file, last level $last_level; the section shows L = $published"
[ "$last_level" -eq "$published" ] || [ "$last_level" -eq $((published + 2)) ] ||
  fail "the last record has L = $last_level, but L = $published was published"
echo "program killed mid-run: OK (no record lost, no partial line)"
