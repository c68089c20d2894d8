#!/usr/bin/env bash
# The "C:" folder of the working directory cannot be used.
#  1. "C:" is a regular file, so the folder can be neither used nor created (root ignores file
#     modes, a file in the way stops it too): the program starts without a run log, publishes to
#     the section as usual, and in file mode (the "Write Values to Shared Memory" box cleared)
#     writes nothing, reports nothing and keeps running. The file "C:" is left as it was.
#  2. "C:" is a folder but the three value files cannot be written (folders stand in their place):
#     each file-mode publication logs "Could not open file for writing" three times and, since the
#     decoder got nothing, no "Wrote Values".
#   tests/e2e/fault_drive_folder.sh EDITOR REMOTE_SIM MONITOR
set -euo pipefail
editor=$(realpath "$1"); remote_sim=$(realpath "$2"); monitor=$(realpath "$3")
e2e_name=drive
source "$(dirname "$0")/../shell/kova_test_lib.sh"
watchdog 400
have_xdotool || skip "needs xdotool (Debian package xdotool) to click the window"

shared_memory_box() { click 712 694; }
block_holds() { read_block "$work/block" && grep -qx "$1" "$work/block"; }

start_display
start_remote_server

# --- 1. "C:" is a regular file.
printf 'not a folder\n' >"$work/C:"
start_editor
remote_send up  # L 1 -> 2, published to the section
wait_until 60 "L = 2 in the section" block_holds '2.00'
[ "$(cat "$work/C:")" = "not a folder" ] || fail "the file C: was changed"

# To file mode: publishes at once into files that cannot be opened, silently.
shared_memory_box
input_barrier
remote_send up  # L 2 -> 3, to the files: the section must keep L = 2 (no L * k = 4.50)
for _ in $(seq 20); do
  sleep 0.1
  block_holds '4.50' && fail "a step in file mode reached the section"
done
# Back to shared memory: publishes at once, now with L = 3, which shows both that the step in file
# mode was taken and that the window still answers.
shared_memory_box
wait_until 60 "L = 3 (L * k = 4.50) in the section after switching back" block_holds '4.50'
require_program_alive "with C: a regular file"
[ "$(cat "$work/C:")" = "not a folder" ] || fail "the file C: was changed"
# Names the program and the test made (no white space), picked by regular expressions.
# shellcheck disable=SC2010
leftovers=$(cd "$work" && ls -A | grep -v -x -e 'C:' -e 'display.num' -e '.*\.out' -e '.*\.err' -e '.*\.fifo' -e block -e app.pid || true)
[ -z "$leftovers" ] || fail "files appeared in the working folder: $leftovers"
[ -z "$(tr -d '\0' <"$work/app.err")" ] || fail "the program printed errors: $(head -5 "$work/app.err")"
kill "$app_pid"
wait_until 30 "the program to close" program_ended
echo "C: a regular file: OK (no run log, nothing written, still publishing to the section)"

# --- 2. "C:" is a folder; the value files cannot be opened. The server is restarted for the new
# program (it served the first one).
kill_remote_server
rm "$work/C:"
mkdir -p "$work/C:/config.val" "$work/C:/intra.mat" "$work/C:/inter.mat"
start_remote_server remote2
start_editor
shared_memory_box
input_barrier
failures() { { run_log | grep -o 'Could not open file for writing' || true; } | wc -l; }
failures_at_least() { [ "$(failures)" -ge "$1" ]; }
wait_until 60 "the file-mode publication's log lines" failures_at_least 3
remote_send up
wait_until 60 "the second file-mode publication" failures_at_least 6
require_program_alive "with unopenable value files"
expected=$'Could not open file for writing\nCould not open file for writing\nCould not open file for writing'
actual=$(sed -e 's/^Successfully connected to Remote Control Server//' "$work"/C:/log-*.log)
[ "$actual" = "$expected"$'\n'"$expected" ] || fail "run log holds: $actual"
echo "value files that cannot be opened: OK (three failure lines and no Wrote Values, per publication)"
