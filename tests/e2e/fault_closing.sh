#!/usr/bin/env bash
# Nothing lost and nothing hung at the end, through the real window on a private display:
#   close_box           records waiting on a full disk (a small tmpfs) and the close box: "Keep the
#                       program open" keeps it open; "Save ..." puts them into the chosen file;
#                       "Quit and lose" ends with exit status 3. Every record once, whole.
#   signals_with_boxes  SIGTERM, SIGINT and SIGHUP with the "exists already" box open, and with the
#                       disk-full box open while records wait: the process ends by the signal, the
#                       records in the rescue file (home, as the results folder is full).
#   display_lost        the X server killed while records wait, with home full and the state folder
#                       shared (sticky, writable by all) where another user made every plain rescue
#                       name first: the program says the display was lost, saves the records and
#                       the run record's lines under drawn names there, and exits with status 1.
#   section_name        a FIFO in place of the section: the window keeps stepping L and the section
#                       comes back when the FIFO goes, as a watching kova-monitor sees; another
#                       user's object in its place is refused, with no "Wrote Values" for it.
#   tests/e2e/fault_closing.sh FLOW EDITOR MONITOR CLOSE-REQUEST
set -euo pipefail
flow=$1
editor=$(realpath "$2"); monitor=$(realpath "$3"); close_request=$(realpath "$4")
# The full disk is a tmpfs in a mount namespace of this test alone.
if [ -z "${KOVA_PRIVATE_MOUNTS:-}" ]; then
  [ "$(id -u)" = 0 ] || { echo "SKIP: needs root for a private tmpfs"; exit 77; }
  # As the tests on a small tmpfs in C++ do: where no private mount namespace can be made (a chroot
  # whose root is no mount point), the test cannot make its full disk and is skipped.
  unshare --mount --propagation private true 2>/dev/null ||
    { echo "SKIP: no private mount namespace here (unshare --mount fails)"; exit 77; }
  KOVA_PRIVATE_MOUNTS=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
e2e_name=closing_$flow
source "$(dirname "$0")/../shell/kova_test_lib.sh"
watchdog 400
have_xdotool || skip "needs xdotool (Debian package xdotool) to use the window"
command -v xclip >/dev/null || skip "needs xclip (Debian package xclip) to paste paths"

# The small disk goes before the working folder does.
on_cleanup 'umount -l "$work/data" 2>/dev/null'

export HOME=$work/home XDG_STATE_HOME=
mkdir -p "$HOME"

# fresh_disk: an empty 96 KiB disk as the data folder.
fresh_disk() {
  umount "$work/data" 2>/dev/null || true
  mkdir -p "$work/data"
  mount -t tmpfs -o size=96k,mode=0777 tmpfs "$work/data"
}
fill_disk() { dd if=/dev/zero of="$work/data/filler" bs=4k status=none 2>/dev/null || true; }

# Boxes by their title as a pattern of one word ("." for a space): retry_until takes its check as
# one word.
question=box
chooser='Save.the.records.that.wait.for.the.results.file'
# A message box has no title on a display without a window manager: it is the program's visible
# window that was not there once the control window was up.
program_windows() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | sort; }
box_id() {
  if [ "$1" = box ]; then comm -13 <(echo "$main_windows") <(program_windows) | head -n 1
  else xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; fi
}
box_shown() { [ -n "$(box_id "$1")" ]; }
box_gone() { ! box_shown "$1"; }
# wait_for_box TITLE: waits for it and points into it (the keyboard goes there).
wait_for_box() {
  wait_until 60 "the box \"$1\"" box_shown "$1"
  pointer_into "$(box_id "$1")"
}
# answer_box TITLE KEYS...: the keys, again until the box is gone.
answer_box() {
  local title=$1; shift
  retry_until 60 "the box \"$title\" to close" "box_gone $title" -- key_if_box "$title" "$@"
}
key_if_box() { local title=$1; shift; if box_shown "$title"; then xdotool key "$@"; fi; }
# How the program ended, waited for in this shell (a command substitution's subshell may find the
# program already reaped by this one): "exit status N" or "signal NAME", in $how.
program_end() {
  local status=0
  wait "$app_pid" 2>/dev/null || status=$?
  if [ "$status" -gt 128 ]; then how="signal $(kill -l $((status - 128)))"; else how="exit status $status"; fi
}
key_if_no_chooser() { if ! box_shown "$chooser"; then xdotool key "$@"; fi; }
to_window() { xdotool mousemove --window "$window" 440 300; }

# records FILE...: the trial records of the files together.
all_records() { cat "$@" 2>/dev/null | grep '^n=' || true; }
# check_once HEADER COUNT FILE...: one header between them, COUNT records, none twice, each whole.
check_once() {
  local header=$1 count=$2; shift 2
  local text
  text=$(cat "$@" 2>/dev/null)
  [ "$(grep -c '^sID=' <<<"$text")" -ge 1 ] || fail "no header in $*"
  grep -qx "$header" <<<"$text" || fail "the header is not $header"
  [ "$(all_records "$@" | wc -l)" = "$count" ] || fail "$(all_records "$@" | wc -l) records in $*, not $count"
  [ "$(all_records "$@" | sort | uniq -d | wc -l)" = 0 ] || fail "a record twice in $*"
  all_records "$@" | grep -qvx 'n=[0-9]*,v=[0-9]*,t=[0-9]*,l=-\?[0-9.]*,ring=\(yes\|no\),video_type=[a-z_]*' &&
    fail "a record cut or glued in $*" || true
}

# start_run SUBJECT: the editor in experiment mode on a fresh disk, filled before the first trial;
# the disk-full box is left open.
start_run() {
  fresh_disk
  start_editor --experiment --data-dir "$work/data"
  main_windows=$(program_windows)
  fill_disk
  enter_subject "$1" 4
  press_proceed
  wait_for_box box
}

fine_steps_up() {
  local i
  to_window
  for i in $(seq "$1"); do xdotool key ctrl+Prior; done
  input_barrier
}

case "$flow" in
close_box)
  start_display
  start_run S1
  answer_box box Return
  fine_steps_up 4
  # Kept open: the records wait on.
  "$close_request" "$window"
  wait_for_box "$question"
  answer_box "$question" Escape
  require_program_alive "after \"Keep the program open\""
  # Saved to a file of the operator's choice.
  "$close_request" "$window"
  wait_for_box "$question"
  retry_until 60 "the file chooser" "box_shown $chooser" -- key_if_no_chooser alt+s
  wait_for_box "$chooser"
  enter_path "$work/home/saved-S1"
  answer_box "$chooser" Return
  wait_until 60 "the program to end" program_ended
  program_end
  [ "$how" = "exit status 0" ] || fail "saved and closed: the program ended with $how"
  check_once "sID=S1" 5 "$work/data/S1" "$work/home/saved-S1"
  file_has "5 records that could not reach the results file were saved in $work/home/saved-S1" "$work/app.err" ||
    fail "the saved records not said, or counted with the header's lines: $(cat "$work/app.err")"
  echo "close box: kept open, then the header and 5 records saved once to the chosen file, said as 5 records"

  # Quit and lose, said as such.
  start_run S2
  answer_box box Return
  fine_steps_up 2
  "$close_request" "$window"
  wait_for_box "$question"
  answer_box "$question" alt+q
  wait_until 60 "the program to end" program_ended
  program_end
  [ "$how" = "exit status 3" ] || fail "quit and lose: the program ended with $how"
  file_has "lost" "$work/app.err" || fail "the loss is not said: $(cat "$work/app.err")"
  # Names the program made (no white space), picked by a regular expression.
  # shellcheck disable=SC2010
  [ -z "$(ls "$work/home" | grep '^S2\.rescue' || true)" ] || fail "a rescue file although the operator chose to lose them"
  echo "close box: quit and lose ends with exit status 3 and says so"
  ;;
signals_with_boxes)
  start_display
  for signal in TERM INT HUP; do
    # The "exists already" box.
    fresh_disk
    echo taken >"$work/data/taken"
    start_editor --experiment --data-dir "$work/data"
    main_windows=$(program_windows)
    enter_subject taken 4
    press_proceed
    wait_for_box box
    kill -s "$signal" "$app_pid"
    wait_until 60 "the program to end on SIG$signal" program_ended
    program_end
    [ "$how" = "signal $signal" ] || fail "SIG$signal with \"exists already\" open: the program ended with $how"
    box_gone box || fail "SIG$signal left the box on the screen"

    # The disk-full box, records waiting.
    start_run "S_$signal"
    kill -s "$signal" "$app_pid"
    wait_until 60 "the program to end on SIG$signal" program_ended
    program_end
    [ "$how" = "signal $signal" ] || fail "SIG$signal with the disk-full box open: the program ended with $how"
    rescue=$work/home/S_$signal.rescue
    file_has "saved in $rescue" "$work/app.err" || fail "SIG$signal: the rescue file is not named: $(cat "$work/app.err")"
    check_once "sID=S_$signal" 1 "$work/data/S_$signal" "$rescue"
    echo "SIG$signal: ended by the signal with either box open; the waiting records in $rescue"
  done
  ;;
display_lost)
  # Home is a full disk of its own; the state folder is shared, and the user nobody has taken every
  # name a rescue file took there before.
  mkdir -p "$work/shared"
  chmod 1777 "$work/shared"
  chmod o+x "$work"
  runuser -u nobody -- sh -c 'cd "$1" && touch S_X.rescue S_X.run.rescue && for i in $(seq 2 60); do
      touch S_X.rescue-$i S_X.run.rescue-$i; done' sh "$work/shared" ||
    skip "needs runuser to act as the user nobody"
  on_cleanup 'umount -l "$HOME" 2>/dev/null'
  mount -t tmpfs -o size=64k tmpfs "$HOME"
  dd if=/dev/zero of="$HOME/filler" bs=4k status=none 2>/dev/null || true
  export XDG_STATE_HOME=$work/shared
  start_display
  start_run S_X
  kill -KILL "$display_pid"
  wait_until 60 "the program to end once its display is gone" program_ended
  program_end
  [ "$how" = "exit status 1" ] || fail "the display lost: the program ended with $how"
  file_has "was lost" "$work/app.err" || fail "the loss of the display is not said: $(cat "$work/app.err")"
  # shellcheck disable=SC2010
  rescue=$(ls "$work/shared" | grep -x 'S_X\.rescue-[A-Za-z0-9]\{6\}' | grep -vx 'S_X\.rescue-[0-9]*' || true)
  [ "$(wc -w <<<"$rescue")" = 1 ] || fail "not one rescue file under a drawn name: $(ls "$work/shared")"
  rescue=$work/shared/$rescue
  [ "$(stat -c %U "$rescue")" = "$(id -un)" ] || fail "the rescue file is not this user's"
  file_has "1 record that could not reach the results file were saved in $rescue" "$work/app.err" ||
    fail "the rescue file is not named, or its records miscounted: $(cat "$work/app.err")"
  check_once "sID=S_X" 1 "$work/data/S_X" "$rescue"
  # shellcheck disable=SC2010
  record_rescue=$(ls "$work/shared" | grep -x 'S_X\.run\.rescue-[A-Za-z0-9]\{6\}' | grep -vx 'S_X\.run\.rescue-[0-9]*' || true)
  [ "$(wc -w <<<"$record_rescue")" = 1 ] || fail "not one rescue file of the run record: $(ls "$work/shared")"
  grep -q 'by display lost' "$work/shared/$record_rescue" ||
    fail "the run record's last line is not in its rescue file: $(cat "$work/shared/$record_rescue")"
  file_has "saved in $work/shared/$record_rescue" "$work/app.err" || fail "the run record's rescue is not named"
  [ -z "$(find "$work/shared" -user nobody -size +0)" ] || fail "a file of the user nobody was written to"
  echo "display lost: said, exit status 1, the record and the run record's lines under drawn names"
  ;;
section_name)
  start_display
  start_editor
  "$monitor" --watch --raw --section "$section" >"$work/monitor.out" 2>"$work/monitor.err" &
  started_pids+=($!)
  to_window
  xdotool key Prior
  wait_until 60 "a first publication" publications_above 0
  map_failures() { { run_log | grep -o 'Could not map view of file' || true; } | wc -l; }
  map_failures_reach() { [ "$(map_failures)" -ge "$1" ]; }

  # A FIFO takes the name: said, every step still handled (and failing), nothing frozen.
  rm -f "/dev/shm$section"
  mkfifo -m 600 "/dev/shm$section"
  wait_until 60 "the FIFO to be refused" file_has "not a shared-memory object" "$work/app.err"
  to_window
  for _ in 1 2 3; do xdotool key Prior; done
  wait_until 60 "three steps while the FIFO is there" map_failures_reach 3
  rm -f "/dev/shm$section"
  wait_until 60 "the section to come back" file_has "can be had again" "$work/app.err"
  before=$(publications)
  to_window
  xdotool key Prior
  wait_until 60 "a publication into the section made again" publications_above "$before"
  read_block "$work/now.block"
  # The watching monitor's last block (each is followed by a zero byte) is the one in the section.
  last_shown() {
    local n
    n=$(stat -c %s "$work/now.block")
    [ "$(tail -c $((n + 1)) "$work/monitor.out" | head -c "$n" | md5sum)" = "$(md5sum <"$work/now.block")" ]
  }
  wait_until 60 "the monitor to show the section made again" last_shown
  echo "section name: a FIFO refused without a hang, steps handled meanwhile, the section back and watched"

  # Another user's object takes the name: refused, and no "Wrote Values" for what reaches nobody.
  rm -f "/dev/shm$section"
  runuser -u nobody -- sh -c "head -c 1024 /dev/zero >/dev/shm$section"
  wait_until 60 "the replacement to be refused" file_has "belongs to another user" "$work/app.err"
  before=$(publications); failures=$(map_failures)
  to_window
  for _ in 1 2; do xdotool key Prior; done
  wait_until 60 "two steps on the refused section" map_failures_reach $((failures + 2))
  [ "$(publications)" = "$before" ] || fail "\"Wrote Values\" for a publication that reached nobody"
  rm -f "/dev/shm$section"
  comebacks() { [ "$(grep -c "can be had again" "$work/app.err")" -ge 2 ]; }
  wait_until 60 "the section to come back" comebacks
  before=$(publications)
  to_window
  xdotool key Prior
  wait_until 60 "\"Wrote Values\" again" publications_above "$before"
  echo "section name: another user's object refused; no \"Wrote Values\" until the section is ours again"
  ;;
*)
  echo "unknown flow $flow" >&2
  exit 2
  ;;
esac
echo PASS
