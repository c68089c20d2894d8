#!/usr/bin/env bash
# The section's name is removed (shm_unlink) from under the running program between publications.
# POSIX keeps an unlinked object alive while someone has it open or mapped, so the program goes on
# publishing into the object it holds, without noticing and without crashing; a reader that opens
# the name afterwards finds nothing, and once a new section has been created under the name (by
# the decoder, say) that reader sees the new section, which the program never writes: the program
# opens its section once, at start-up.
#   tests/e2e/fault_section_unlinked.sh EDITOR REMOTE_SIM MONITOR
set -euo pipefail
editor=$(realpath "$1"); remote_sim=$(realpath "$2"); monitor=$(realpath "$3")
e2e_name=unlinked
source "$(dirname "$0")/fault_lib.sh"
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

# The file descriptor through which the program holds the section, to read the object after the
# name is gone.
held=""
for fd in /proc/"$app_pid"/fd/*; do
  [ "$(readlink "$fd")" = "/dev/shm$section" ] && held=$fd
done
[ -n "$held" ] || fail "the program holds no descriptor of /dev/shm$section"

# Remove the name, as shm_unlink does, then step again: L 2 -> 3.
rm "/dev/shm$section"
step_and_wait up
require_program_alive "after the section was unlinked"
if "$monitor" --section "$section" --raw >"$work/none.out" 2>"$work/none.err"; then
  fail "a reader still found a section under the removed name"
fi
echo "reader after the unlink: $(cat "$work/none.err")"
case "$(readlink "$held")" in
  *"(deleted)") ;;
  *) fail "the program's descriptor does not point at the removed object: $(readlink "$held")" ;;
esac
# The publication went into the object the program still holds.
head -c 1024 "$held" | tr '\0' '\n' | grep -qx '3.00' || fail "the held object does not show L = 3"

# A new section under the name (here made by hand, as a decoder would): the program keeps writing
# its own object; the new one keeps what its creator put there.
printf 'new section' >"/dev/shm$section"
truncate -s 1024 "/dev/shm$section"
step_and_wait up
require_program_alive "after a new section appeared under the name"
[ "$(head -c 11 "/dev/shm$section")" = "new section" ] || fail "the program wrote into the new section"
head -c 1024 "$held" | tr '\0' '\n' | grep -qx '4.00' || fail "the held object does not show L = 4"
[ -z "$(tr -d '\0' <"$work/app.err")" ] || fail "the program printed errors: $(head -5 "$work/app.err")"
echo "section unlinked under the program: OK (it keeps publishing into the object it holds; the name is not re-created)"
