#!/usr/bin/env bash
# One flow of the operator through the real GTK widgets (not the test harness's dialog answers): the
# program on a private virtual display, driven with xdotool. A path goes into the file chooser by the
# clipboard (typing races with the chooser's inline completion). Without a window manager the window
# sits at (0, 0), so window positions are screen positions; a popup list is clicked, not keyed.
# Each flow checks the file's bytes and the block as the decoder reads it (kova-monitor).
#   tests/e2e/real_widgets.sh FLOW EDITOR MONITOR [PLAYER_SIM]
# FLOW: save_setup_full_path, save_setup_relative_path, load_setup_full_path,
#   load_setup_relative_path, load_matrix_full_path, load_matrix_relative_path, save_matrix_relative_path,
#   file_dialog_cancel, overwrite_prompt, corner_choice_popup, run_log_at_start, window_scaled_scrolls,
#   experiment_fields, experiment_double_proceed, experiment_keyboard, experiment_fine_step_at_60,
#   experiment_subject_id_locked, experiment_enter_during_run, experiment_early_end
set -euo pipefail
flow=$1
editor=$(realpath "$2"); monitor=$(realpath "$3"); player_sim=${4:+$(realpath "$4")}
e2e_name=widgets
source "$(dirname "$0")/../shell/kova_test_lib.sh"
watchdog 200
have_xdotool || skip "needs xdotool (Debian package xdotool) to drive the window"
command -v xclip >/dev/null || skip "needs xclip (Debian package xclip) to paste paths"

# A failure keeps a picture of the screen (kept with the folder when KOVA_E2E_KEEP is set).
on_fail 'import -window root "$work/failure.png" 2>/dev/null || true'

# The column of file buttons (Part of the window's fixed layout).
load_matrix_button() { click 337 594; }
save_matrix_button() { click 337 618; }
load_setup_button() { click 337 642; }
save_setup_button() { click 337 666; }

visible_windows() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | sort; }
window_count() { visible_windows | wc -l; }
count_is() { [ "$(window_count)" = "$1" ]; }
chooser_shown() { xdotool search --onlyvisible --name '^Choose a file$' >/dev/null 2>&1; }
chooser_gone() { ! chooser_shown; }

# open_chooser BUTTON: clicks the button and waits for the chooser, then points into it.
open_chooser() {
  "$1"
  wait_until 60 "the file chooser" chooser_shown
  chooser=$(xdotool search --onlyvisible --name '^Choose a file$' | head -n 1)
  pointer_into "$chooser"
}

# accept: Enter in the name field, until the chooser closes.
accept() { retry_until 60 "the chooser to accept" chooser_gone -- key_if_chooser Return; }
key_if_chooser() { if chooser_shown; then xdotool key "$1"; fi; }

question_shown() { count_is $((before + 1)); }
question_gone() { count_is "$before"; }
key_if_question() { if question_shown; then xdotool key "$1"; fi; }
key_if_no_question() { if question_gone; then xdotool key "$1"; fi; }

# popup_at X Y: a window shown since $shown covers the point; its geometry is left in X Y WIDTH HEIGHT.
popup_at() {
  local px=$1 py=$2 id
  for id in $(comm -13 <(echo "$shown") <(visible_windows)); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    [ "$X" -le "$px" ] && [ "$px" -lt $((X + WIDTH)) ] && [ "$Y" -le "$py" ] && [ "$py" -lt $((Y + HEIGHT)) ] && return 0
  done
  return 1
}

# Opens the corner choice's list unless it is open, and clicks its last entry. GTK shows the list
# over the choice with the chosen entry at the click; a menu ignores a release that comes too soon
# after it opened, so this may need repeating.
choose_last_entry() {
  if ! popup_at 70 647; then
    click 70 647
    wait_until 60 "the popup list" popup_at 70 647
  fi
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT * 7 / 8)) click 1
}
popup_gone() { ! popup_at 70 647; }
choice_published() { publications_above 0; }

# window_scaled_scrolls: L = 2 in the block.
weights_show_two() { read_block "$work/block" 2>/dev/null && grep -qx '2.00' "$work/block"; }

# new_window BEFORE: the visible window of the program that is not in the list BEFORE.
new_window() { comm -13 <(echo "$1") <(visible_windows) | tail -n 1; }

# The 128 weights of the published block, one a line (the 12-byte header skipped).
block_weights() {
  read_block "$work/block" || return 1
  perl -e 'local $/; my $b = <STDIN>; for my $k (0 .. 127) { my $s = substr($b, 12 + 5 * $k, 5); $s =~ s/\n.*//s; print "$s\n" }' \
    <"$work/block"
}
weights_are() { [ "$(block_weights | sort -u | tr '\n' ' ')" = "$1" ]; }

block_first_line_is() { read_block "$work/block" && [ "$(head -n 1 "$work/block")" = "$1" ]; }

out_has() { file_has -F -- "$1" "$work/app.out"; }

# check_setup_file PATH: the file a Save Setup of the start-up state writes, byte for byte in form.
check_setup_file() {
  [ -f "$1" ] || fail "no file at $1 (files: $(cd "$work" && find . -name '*.all' -o -name '*.mtx' | tr '\n' ' '))"
  [ "$(wc -l <"$1")" = 130 ] || fail "$1 has $(wc -l <"$1") lines, not 130"
  head -n 128 "$1" | grep -qvxE '[123]\.00' && fail "$1: a cell line is not a start-up code"
  [ "$(tail -n 2 "$1" | tr '\n' ' ')" = "1.0 1.5 " ] || fail "$1: L and k lines are $(tail -n 2 "$1" | tr '\n' ' ')"
  return 0
}

# A setup of set value 0.4 in every cell, L 2 and k 1.5: every published weight reads 0.40.
setup_of_set_values() { { for _ in $(seq 128); do echo 5.40; done; echo 2.0; echo 1.5; } >"$1"; }
matrix_of_set_values() { for _ in $(seq 64); do echo 5.70; done >"$1"; }

# window_scaled_scrolls: a 1080-line screen at a doubled scale, where the window does not fit.
[ "$flow" = window_scaled_scrolls ] && display_size=1920x1080
start_display
mkdir -p "$work/C:/sets" "$work/sets"
case "$flow" in
  run_log_at_start)
    # The "C:" folder open to others, and another editor holding the section's lock (as flock(1)
    # takes it) when the program starts.
    chmod 0777 "$work/C:"
    : >"/dev/shm$section"
    chmod 0600 "/dev/shm$section"
    perl -e 'use Fcntl ":flock"; open(my $f, "<", $ARGV[0]) or die; flock($f, LOCK_EX) or die;
             open(my $o, ">", $ARGV[1]) or die; print $o "locked\n"; close $o; sleep 600' \
      "/dev/shm$section" "$work/holder.out" &
    holder_pid=$!
    started_pids+=("$holder_pid")
    wait_until 30 "the other editor's lock" file_has locked "$work/holder.out"
    ;;
  window_scaled_scrolls)
    chmod 0777 "$work/C:"  # a status line to show: the folder's warning
    export GDK_SCALE=2
    ;;
esac
if [[ "$flow" = experiment_* ]]; then
  [ -n "$player_sim" ] || fail "$flow needs the player stand-in"
  start_player
  start_editor --experiment
else
  start_editor
fi
require_program_alive "after start-up"

case "$flow" in
  save_setup_full_path)
    # A full path names a folder other than the one the chooser shows ("C:").
    open_chooser save_setup_button
    enter_path "$work/sets/full.all"
    accept
    wait_until 60 "the save to be reported" out_has "Wrote Reloadable File"
    check_setup_file "$work/sets/full.all"
    [ ! -e "$work/C:/full.all" ] || fail "saved into the chooser's folder instead"
    out_has "I am going to write coefficients to file $work/sets/full.all from both matrices" || fail "progress line"
    ;;
  save_setup_relative_path | save_matrix_relative_path)
    # A folder and a name without extension: Enter saves it under the chooser's folder, with the
    # filter's extension added.
    if [ "$flow" = save_setup_relative_path ]; then open_chooser save_setup_button; ext=all
    else open_chooser save_matrix_button; ext=mtx; fi
    enter_path "sets/relative"
    accept
    wait_until 60 "the save to be reported" out_has "Wrote Reloadable File"
    if [ "$ext" = all ]; then check_setup_file "$work/C:/sets/relative.all"
    else
      [ "$(wc -l <"$work/C:/sets/relative.mtx")" = 64 ] || fail "the matrix file is not at C:/sets/relative.mtx"
      head -n 64 "$work/C:/sets/relative.mtx" | grep -qvxE '[123]\.00' && fail "a matrix line is not a start-up code"
    fi
    [ ! -e "$work/C:/sets/relative" ] && [ ! -e "$work/C:/relative.$ext" ] || fail "saved under another name"
    ;;
  load_setup_full_path | load_setup_relative_path)
    setup_of_set_values "$work/sets/values.all"
    setup_of_set_values "$work/C:/sets/values.all"
    printf '9.00\n' >"$work/C:/values.all"  # what the chooser's own folder holds under that name
    open_chooser load_setup_button
    if [ "$flow" = load_setup_full_path ]; then enter_path "$work/sets/values.all" open
    else enter_path "sets/values.all" open; fi
    accept
    wait_until 60 "the loaded setup in the section" weights_are "0.40 "
    out_has "Read Reloadable File" || fail "no read report"
    ;;
  load_matrix_full_path | load_matrix_relative_path)
    matrix_of_set_values "$work/sets/values.mtx"
    matrix_of_set_values "$work/C:/sets/values.mtx"
    printf '9.00\n' >"$work/C:/values.mtx"
    open_chooser load_matrix_button
    if [ "$flow" = load_matrix_full_path ]; then enter_path "$work/sets/values.mtx" open
    else enter_path "sets/values.mtx" open; fi
    accept
    # "Change Both" is on at start-up: both matrices take the file, so all 128 weights read 0.70.
    wait_until 60 "the loaded matrix in the section" weights_are "0.70 "
    ;;
  file_dialog_cancel)
    open_chooser save_setup_button
    enter_path "$work/sets/cancelled.all"
    retry_until 60 "the chooser to close" chooser_gone -- key_if_chooser Escape
    # The window still answers, and the cancelled save left nothing behind.
    open_chooser load_setup_button
    retry_until 60 "the chooser to close" chooser_gone -- key_if_chooser Escape
    input_barrier
    [ ! -e "$work/sets/cancelled.all" ] || fail "Cancel saved the file"
    out_has "I am going to write" && fail "Cancel started a save"
    [ "$(publications)" = 0 ] || fail "Cancel published"
    ;;
  overwrite_prompt)
    printf 'keep me\n' >"$work/sets/kept.all"
    open_chooser save_setup_button
    shown=$(visible_windows)
    before=$(window_count)
    enter_path "$work/sets/kept.all"
    # The chooser asks before replacing: a question window on top, the file untouched.
    retry_until 60 "the question whether to replace" question_shown -- key_if_no_question Return
    [ "$(cat "$work/sets/kept.all")" = "keep me" ] || fail "replaced before the answer"
    question=$(new_window "$shown")
    pointer_into "$question"
    # Keep the file: back in the chooser.
    retry_until 60 "the question to close" question_gone -- key_if_question Escape
    chooser_shown || fail "the chooser closed with the question"
    [ "$(cat "$work/sets/kept.all")" = "keep me" ] || fail "replaced although declined"
    out_has "I am going to write" && fail "a save started although declined"
    pointer_into "$chooser"
    retry_until 60 "the question whether to replace" question_shown -- key_if_no_question Return
    pointer_into "$(new_window "$shown")"
    # "Replace" is the question's default.
    retry_until 60 "the chooser to close" chooser_gone -- key_if_question Return
    wait_until 60 "the save to be reported" out_has "Wrote Reloadable File"
    check_setup_file "$work/sets/kept.all"
    ;;
  corner_choice_popup)
    # The choice opens its list; a click on "Bottom Right" chooses it (the choice's event
    # publishes). The corner takes effect with the next change of x: the block then starts with
    # corner 3 and x 5.
    shown=$(visible_windows)
    retry_until 60 "the choice to change" choice_published -- choose_last_entry
    wait_until 60 "the list to close" popup_gone
    type_into 52 620 5
    wait_until 60 "corner 3 in the section" block_first_line_is 3
    [ "$(head -c 12 "$work/block" | tr '\n' ' ')" = "3 000 005 0 " ] || fail "header $(head -c 12 "$work/block" | od -c)"
    ;;
  experiment_fields)
    # The subject fields of the experiment panel take typed text; Proceed starts trial 1 with it.
    enter_subject "S07" "3"
    press_proceed
    wait_until 60 "the results file" file_has '^sequence=3$' "$work/S07"
    [ "$(head -n 1 "$work/S07")" = "sID=S07" ] || fail "results header: $(head -n 2 "$work/S07")"
    # Trial 1 is a ring trial of width 10 at level 0, published at once.
    wait_until 60 "the ring in the section" block_first_line_is 4
    ;;
  experiment_double_proceed)
    # A double click on Proceed starts one trial; the second press is ignored and said so. (The
    # first trial, started past the set-up check's question, is started alone first.)
    enter_subject "S07" "3"
    press_proceed
    wait_until 60 "trial 1's record" records_at_least "$work/S07" 1
    wait_until 10 "a second since the last Proceed" proceed_may_start
    xdotool mousemove --window "$window" 50 455 click --repeat 2 --delay 120 1
    wait_until 60 "the ignored press on standard error" file_has -F "Proceed ignored" "$work/app.err"
    run_log | grep -qF "Proceed ignored" && fail "the ignored press is in the run log"
    wait_until 60 "trial 2's record" records_at_least "$work/S07" 2
    [ "$(records "$work/S07")" = 2 ] || fail "records: $(grep '^n=' "$work/S07" | tr '\n' ' ')"
    ;;
  experiment_keyboard)
    # The focus starts in Subject ID; Tab leads to Subject No., Enter there presses Proceed. The
    # shortcuts step L wherever the focus is; Tab from Proceed reaches the coarse level arrows, whose
    # Up steps and whose Right does not move the focus sideways.
    # selection_pixels CROP: the pixels of that part of the screen in the theme's selection colour
    # (blue in this theme), where a focused control draws its focus ring.
    selection_pixels() { import -window root -depth 8 -crop "$1" +repage rgb:- 2>/dev/null | perl -e '
      local $/; my $b = <STDIN>; my $n = 0;
      for (my $i = 0; $i + 2 < length $b; $i += 3) { my ($r, $g, $bl) = unpack("C3", substr($b, $i, 3)); $n++ if $bl > $r + 60 }
      print "$n\n"'; }
    # Typed once Subject ID shows its focus ring: keys sent while the window still sets its focus
    # would go to another control.
    subject_id_focused() { [ "$(selection_pixels 110x24+150+228)" -ge 100 ]; }
    subject_no_focused() { [ "$(selection_pixels 110x24+150+258)" -ge 100 ]; }
    pointer_into "$window"
    wait_until 60 "the focus ring in Subject ID" subject_id_focused
    type_text "S08"
    xdotool key Tab
    wait_until 60 "the focus ring in Subject No." subject_no_focused
    type_text "2"
    xdotool key Return
    answer_setup_question
    pointer_into "$window"
    wait_until 60 "trial 1's record" records_at_least "$work/S08" 1
    [ "$(head -n 2 "$work/S08" | tr '\n' ' ')" = "sID=S08 sequence=2 " ] || fail "header: $(head -n 2 "$work/S08")"
    last_level_is() { [ "$(grep '^n=' "$work/S08" | tail -n 1 | sed 's/.*,l=\([^,]*\),.*/\1/')" = "$1" ]; }
    step_and_expect() {  # step_and_expect LEVEL KEY...: the keys give one step to LEVEL
      local before; before=$(records "$work/S08")
      xdotool key "${@:2}"
      wait_until 30 "a record after ${*:2}" records_at_least "$work/S08" $((before + 1))
      last_level_is "$1" || fail "after ${*:2}: $(grep '^n=' "$work/S08" | tail -n 1), not l=$1"
    }
    step_and_expect 2.000000 Page_Up          # focus in Subject No.
    step_and_expect 1.900000 ctrl+Page_Down
    xdotool key Tab                            # to Proceed
    step_and_expect 3.900000 Page_Up
    # The coarse arrows (at 60,530, 15 wide) show the focus ring, in the theme's selection colour,
    # only while they have the focus.
    ring_pixels() { selection_pixels 20x30+58+527; }
    ring_shown() { [ "$(ring_pixels)" -ge 40 ]; }
    [ "$(ring_pixels)" = 0 ] || fail "a focus ring on the coarse arrows before they have the focus"
    xdotool key Tab                            # to the coarse arrows
    wait_until 30 "the focus ring on the coarse arrows" ring_shown
    step_and_expect 5.900000 Up
    xdotool key Right
    step_and_expect 7.900000 Up                # still the coarse arrows
    ring_shown || fail "the focus ring left the coarse arrows after Right"
    # F5 presses Proceed: trial 2 (the guard wants a second since the last start).
    sleep 1.2
    xdotool key F5
    wait_until 60 "trial 2's record" file_has '^n=2,' "$work/S08"
    ;;
  run_log_at_start)
    # With no remote-control server the run log is its connection line and nothing else: the open
    # folder and the other editor are said on standard error and in the status line below the
    # controls (the window grows by it). The other editor's warning goes once it has closed the
    # section; the Logging switch's lines then follow the first line directly.
    [ "$(run_log)" = "Could not connect to Remote Control Server" ] || fail "the run log holds: $(run_log)"
    file_has -F "Warning: the folder C: can be written by other users" "$work/app.err" || fail "no folder warning"
    file_has -F "Another editor is publishing into the shared section $section" "$work/app.err" ||
      fail "no warning about the other editor"
    height=$(xwininfo -id "$window" | awk '/Height:/ {print $2}')
    [ "$height" -gt 735 ] || fail "no status line below the controls (window height $height)"
    kill "$holder_pid"
    wait_until 30 "the other editor's going" file_has -F "The other editor no longer publishes" "$work/app.err"
    click 300 693
    click 300 693
    log_is() { [ "$(run_log)" = $'Could not connect to Remote Control ServerLogging turned to 0\nLogging turned to 1' ]; }
    wait_until 30 "the Logging lines after the first line" log_is
    ;;
  window_scaled_scrolls)
    # At GDK_SCALE=2 the window (1776 x 1470 pixels) would not fit the screen: it is cut to it, status
    # line included, and its controls scroll. Four turns of the wheel (30 window pixels each) bring
    # the level arrows, 530 pixels down the layout, into view 120 pixels higher; a click on the upper
    # half of the coarse arrows steps L.
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ $((Y + HEIGHT)) -le 1080 ] && [ $((X + WIDTH)) -le 1920 ] || fail "the window (${WIDTH}x${HEIGHT}+$X+$Y) leaves the screen"
    [ "$HEIGHT" -ge 1000 ] || fail "the window is only $HEIGHT pixels high"
    xdotool mousemove --window "$window" 600 400
    xdotool click --repeat 4 --delay 100 5
    xdotool mousemove --window "$window" 134 828 click 1
    wait_until 60 "the coarse arrow's step in the section" weights_show_two
    [ "$(run_log | grep -c 'Wrote Values')" = 1 ] || fail "publications: $(run_log)"
    ;;
  experiment_fine_step_at_60)
    # Sequence 2 starts trial 2 at 60: the fine arrow's up half leaves L there (the record is still
    # written), its down half takes it to 59.9. No record ever holds 40.
    enter_subject "S02" "2"
    press_proceed
    wait_until 60 "trial 1's record" records_at_least "$work/S02" 1
    press_proceed  # the untimed training trial ends at once
    wait_until 60 "trial 2's start at 60" file_has '^n=2,v=31,t=[0-9]*,l=60.000000,' "$work/S02"
    trial2_records() { grep -c '^n=2,' "$work/S02" || true; }
    last_level() { grep '^n=2,' "$work/S02" | tail -n 1 | sed 's/.*,l=\([^,]*\),.*/\1/'; }
    click 115 536
    wait_until 30 "the fine step up's record" eval '[ "$(trial2_records)" -ge 2 ]'
    [ "$(last_level)" = 60.000000 ] || fail "after a fine step up from 60: l=$(last_level)"
    click 115 548
    wait_until 30 "the fine step down's record" eval '[ "$(trial2_records)" -ge 3 ]'
    [ "$(last_level)" = 59.900000 ] || fail "after a fine step down: l=$(last_level)"
    grep -q 'l=40\.000000' "$work/S02" && fail "a record at 40: $(grep 'l=40' "$work/S02")"
    ;;
  experiment_subject_id_locked)
    # Once the run has started, the Subject ID field takes no keys: its pixels stay as they were
    # while a click and typing go to it; the records go on into the file named at the start.
    enter_subject "S01" "1"
    press_proceed
    wait_until 60 "trial 1's record" records_at_least "$work/S01" 1
    field_pixels() { import -window root -depth 8 -crop 150x22+170+230 +repage rgb:- 2>/dev/null | md5sum; }
    settled() { local a; a=$(field_pixels); sleep 0.3; [ "$(field_pixels)" = "$a" ]; }
    wait_until 30 "the field drawn as fixed" settled
    before=$(field_pixels)
    click 240 240
    xdotool type --delay 30 "X9"
    xdotool key Page_Up  # a step: its record says the keys before it have been handled
    wait_until 30 "the step's record" records_at_least "$work/S01" 2
    [ "$(field_pixels)" = "$before" ] || fail "the Subject ID field changed on screen after typing"
    [ ! -e "$work/S01X9" ] && [ ! -e "$work/X9" ] || fail "a results file under a changed name"
    ;;
  experiment_enter_during_run)
    # Enter in Subject No. starts the run; once it has started, Enter there, and Enter or Space on
    # the focused Proceed button, start nothing (a step after them, whose record comes first,
    # says that they were handled); F5 still presses Proceed.
    # (Each key a second after the last start: the guard would ignore it as a double press anyway.)
    enter_subject "S03" "1"
    xdotool key Return
    answer_setup_question
    pointer_into "$window"
    wait_until 60 "trial 1's record" records_at_least "$work/S03" 1
    sleep 1.2
    xdotool key Return
    xdotool key Page_Up
    wait_until 30 "the step after Enter" records_at_least "$work/S03" 2
    grep -q '^n=2,' "$work/S03" && fail "Enter in Subject No. started trial 2"
    xdotool key Tab  # to Proceed
    xdotool key Return space Page_Up
    wait_until 30 "the step after Enter and Space on Proceed" records_at_least "$work/S03" 3
    grep -q '^n=2,' "$work/S03" && fail "Enter or Space on Proceed started trial 2: $(grep '^n=' "$work/S03" | tr '\n' ' ')"
    xdotool key F5
    wait_until 60 "trial 2 by F5" file_has '^n=2,' "$work/S03"
    ;;
  experiment_early_end)
    # Trial 2 (a test trial) runs: one press of Proceed only asks; a second one, a second or more
    # later and within 3 s of the first, ends it early and starts trial 3, and the run record says
    # so. Nothing starts a trial 4.
    enter_subject "S04" "1"
    press_proceed
    wait_until 60 "trial 1's record" records_at_least "$work/S04" 1
    press_proceed
    wait_until 60 "trial 2's record" file_has '^n=2,' "$work/S04"
    before=$(records "$work/S04")
    press_proceed
    xdotool key Page_Up
    wait_until 30 "a record after the first press" records_at_least "$work/S04" $((before + 1))
    grep -q '^n=3,' "$work/S04" && fail "one press ended trial 2"
    for _ in 1 2 3 4 5; do  # a press that came too late only asks again
      press_proceed
      for _ in $(seq 15); do file_has '^n=3,' "$work/S04" && break; sleep 0.1; done
      file_has '^n=3,' "$work/S04" && break
    done
    wait_until 30 "trial 3 after the confirming press" file_has '^n=3,' "$work/S04"
    xdotool key Page_Up
    wait_until 30 "a step in trial 3" eval '[ "$(grep -c "^n=3," "$work/S04")" -ge 2 ]'
    grep -q '^n=4,' "$work/S04" && fail "a trial 4 started"
    grep -q $'^trial=2\t.*\tended=early by Proceed\t' "$work/S04.run" || fail "the run record: $(cat "$work/S04.run")"
    ;;
  *) fail "unknown flow $flow" ;;
esac
require_program_alive "at the end of $flow"
echo "$flow: OK"
