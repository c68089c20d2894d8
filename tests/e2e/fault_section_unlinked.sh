#!/usr/bin/env bash
# The section's name is removed (shm_unlink) from under the running program, then made to lead to a
# new object: each time, within a second, the program makes or opens the section under the name
# again, publishes its current block there (as the decoder's reader, kova-monitor, sees) and says so
# in the run log.
#   tests/e2e/fault_section_unlinked.sh EDITOR REMOTE_SIM MONITOR
set -euo pipefail
editor=$(realpath "$1"); remote_sim=$(realpath "$2"); monitor=$(realpath "$3")
e2e_name=unlinked
source "$(dirname "$0")/../shell/kova_test_lib.sh"
watchdog 300

start_display
start_remote_server
start_editor

step_and_wait() {
  local before; before=$(publications)
  remote_send "$1"
  wait_until 60 "a publication after \"$1\"" publications_above "$before"
}

# L 1 -> 2: the block under the name holds it.
step_and_wait up
read_block "$work/block"
grep -qx '2.00' "$work/block" || fail "no weight 2.00 after the first step"

block_holds() { read_block "$work/block" 2>/dev/null && grep -qx "$1" "$work/block"; }
# Said on standard error (and in the status line); the run log holds only its listed lines.
said() { grep -qxF "$1" "$work/app.err"; }

# Remove the name, as shm_unlink does: within the watch's second the program makes the section
# again, publishes the current block into it (L = 2) and says so.
rm "/dev/shm$section"
wait_until 30 "the section made again" block_holds '2.00'
said "The shared section $section was removed; publishing into it again" || fail "the removal was not said"
step_and_wait up
block_holds '3.00' || fail "the section made again does not show L = 3"
require_program_alive "after the section was unlinked"

# A new section under the name (here made by hand, as a decoder would): the program opens it and
# publishes there.
rm "/dev/shm$section"
printf 'new section' >"/dev/shm$section"
truncate -s 1024 "/dev/shm$section"
wait_until 30 "the program to publish into the new section" block_holds '3.00'
said "The shared section $section was replaced by another; publishing into it again" ||
  fail "the replacement was not said"
step_and_wait up
block_holds '4.00' || fail "the new section does not show L = 4"
# Nothing on standard error but the notices about the section (the window has them too); nothing
# about the section in the run log, whose lines are fixed.
[ -z "$(tr -d '\0' <"$work/app.err" | grep -v '^The shared section ' || true)" ] ||
  fail "the program printed errors: $(head -5 "$work/app.err")"
run_log | grep -q 'shared section' && fail "the run log holds a line about the section: $(run_log)"
echo "section unlinked and replaced under the program: OK (made again or opened, published into, said)"
