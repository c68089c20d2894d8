#!/usr/bin/env bash
# The video player dies in the middle of an experiment run. The program must carry on: the next
# trial starts write to a dead connection (the first write is accepted by the system, the next ones
# fail with EPIPE), which must neither kill the program with SIGPIPE nor stop the trials, and the
# results file must keep every record, in order, with the right levels.
#   tests/e2e/fault_player_killed.sh EDITOR REMOTE_SIM PLAYER_SIM
set -euo pipefail
editor=$(realpath "$1"); remote_sim=$(realpath "$2"); player_sim=$(realpath "$3")
e2e_name=player_killed
source "$(dirname "$0")/../shell/kova_test_lib.sh"
watchdog 500
have_xdotool || skip "needs xdotool (Debian package xdotool) to type into the panel and press Proceed"

results="$work/S01"
start_display
start_player
start_remote_server
start_editor --experiment
grep -q '# connected' "$work/player.log" || fail "the program did not connect to the player"

# record_after ACTION N: performs ACTION (proceed, up or down) and waits for record N.
record_after() {
  case "$1" in
    proceed) proceed_to_record "$results" "$2" ;;
    *) remote_send "$1" ;;
  esac
  wait_until 90 "record $2 after $1" records_at_least "$results" "$2"
  require_program_alive "after $1"
}

enter_subject S01 1
record_after proceed 1   # trial 1, training: L 0, step size 2
record_after up 2        # L 2
wait_until 30 "the player to get trial 1's play" file_has ' play$' "$work/player.log"
# The program's own cost in a plain trial with the player there: the baseline below.
ticks_per_second=$(clock_ticks_per_second)
before=$(cpu_ticks "$app_pid"); sleep 4; baseline=$(( $(cpu_ticks "$app_pid") - before ))

kill -KILL "$player_pid"
wait "$player_pid" 2>/dev/null || true

record_after proceed 3   # trial 2: L -20, step size 3; its commands go to the dead connection
record_after up 4        # L -17
# Idle in a plain trial with the link dead: no busy loop on the closed connection. A loop would take
# a good share of a core however loaded the machine; allow twice the baseline (a sanitizer's build
# costs more) and a tenth of a core.
before=$(cpu_ticks "$app_pid"); sleep 4; used=$(( $(cpu_ticks "$app_pid") - before ))
echo "CPU over 4 s: $baseline ticks with the player, $used ticks with the player gone ($ticks_per_second ticks/s)"
limit=$((2 * baseline + 4 * ticks_per_second / 10))
[ "$used" -le "$limit" ] || fail "the program used $used ticks in 4 s with the player gone (limit $limit)"
record_after proceed 5   # trial 3: L 60, step size 4
record_after down 6      # L 56
record_after proceed 7   # trial 4: L -20, step size 5
sleep 3                  # trial 4 is a ring trial: let its timer switch the layout on the dead link
require_program_alive "during a ring trial with the player gone"

expected=(
  'sID=S01'
  'sequence=1'
  'n=1,v=10,t=[0-9]+,l=0\.000000,ring=yes,video_type=training'
  'n=1,v=10,t=[0-9]+,l=2\.000000,ring=yes,video_type=training'
  'n=2,v=21,t=[0-9]+,l=-20\.000000,ring=no,video_type=low_action'
  'n=2,v=21,t=[0-9]+,l=-17\.000000,ring=no,video_type=low_action'
  'n=3,v=22,t=[0-9]+,l=60\.000000,ring=no,video_type=low_action'
  'n=3,v=22,t=[0-9]+,l=56\.000000,ring=no,video_type=low_action'
  'n=4,v=31,t=[0-9]+,l=-20\.000000,ring=yes,video_type=hi_action'
)
mapfile -t lines <"$results"
[ "${#lines[@]}" = "${#expected[@]}" ] || fail "the results file has ${#lines[@]} lines: $(cat "$results")"
for i in "${!expected[@]}"; do
  [[ "${lines[i]}" =~ ^${expected[i]}$ ]] || fail "results line $((i + 1)) reads \"${lines[i]}\", expected ${expected[i]}"
done
[ -z "$(tail -c 1 "$results")" ] || fail "the results file does not end with a line end"
echo "player killed mid-run: OK (program running, ${#lines[@]} results lines all present)"
