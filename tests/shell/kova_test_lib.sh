# shellcheck shell=bash
# The shell library of the tests, the benchmarks and the tools that need a screen of their own:
# a private working folder and section name, cleanup of everything started here (on any exit),
# fail/skip, polling with deadlines, a private virtual display, and the program and its peers
# (the remote-control server and player stand-ins) driven as the operator would.
#
# Sourcing it makes the working folder ($work) and the section name ($section, unless set before)
# and sets the exit trap. Before sourcing, set e2e_name (a word, used in the folder's and the
# section's name; default the script's name) and the tool paths the script needs: editor, monitor,
# remote_sim, player_sim. A script that needs more cleanup registers it with on_cleanup, more output
# on failure with on_fail; it never sets its own EXIT trap.
#
# The tool paths and prefixes are the sourcing script's.
# shellcheck disable=SC2154

e2e_name=${e2e_name:-$(basename "$0" .sh)}
work=$(mktemp -d "${TMPDIR:-/tmp}/kova-$e2e_name.XXXXXX")
section=${section:-"/mpeg_variables_${e2e_name}_$$"}
started_pids=()   # every process started here, ended at exit in reverse order
cleanup_hooks=()  # commands run at exit, last registered first, before those processes end
fail_hooks=()     # commands run by fail, after its message, to show more of what went wrong
app_pid=""
window=""

# on_cleanup COMMAND: COMMAND (a string, evaluated) runs at exit, whatever the exit.
on_cleanup() { cleanup_hooks+=("$1"); }
# on_fail COMMAND: COMMAND (a string, evaluated) runs when the script fails, to show what it knows.
on_fail() { fail_hooks+=("$1"); }

# stop_process PID: TERM, up to 5 s to end, then KILL; its status collected.
stop_process() {
  local pid=$1
  [ -n "$pid" ] || return 0
  if kill "$pid" 2>/dev/null; then
    local tenths
    for ((tenths = 0; tenths < 50; tenths++)); do is_running "$pid" || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  local status=$? i
  set +e  # everything is cleaned up, whatever fails on the way; the script's status stays
  for ((i = ${#cleanup_hooks[@]} - 1; i >= 0; i--)); do eval "${cleanup_hooks[i]}"; done
  for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do stop_process "${started_pids[i]}"; done
  wait 2>/dev/null
  rm -f "/dev/shm$section"
  if [ "$status" != 0 ] && [ -n "${KOVA_E2E_KEEP:-}" ]; then
    echo "kept the working folder $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# watchdog SECONDS: ends the whole script (cleaning up) if it is still running after SECONDS, so that
# nothing it started outlives a hang. A shell builtin waits, so no stray process is left behind.
watchdog() {
  mkfifo "$work/watchdog.fifo"
  (
    read -r -t "$1" -u 9 9<>"$work/watchdog.fifo" || true
    echo "FAIL: still running after $1 s; stopped" >&2
    kill -TERM $$
  ) &
  started_pids=("$!" "${started_pids[@]}")
}

# fail MESSAGE: says why, shows the last lines of the logs in the working folder (and what on_fail
# registered), and ends the script with status 1.
fail() {
  echo "FAIL: $*" >&2
  local f hooks=("${fail_hooks[@]}")
  fail_hooks=()  # a hook that fails does not come back here
  for f in "$work"/*.out "$work"/*.err "$work"/C:/log-*.log; do
    [ -s "$f" ] || continue
    echo "--- ${f#"$work"/} (last lines)" >&2
    tail -n 15 "$f" | cut -c1-300 >&2
  done
  for f in "${hooks[@]}"; do eval "$f" >&2; done
  exit 1
}

skip() {
  echo "SKIP: $*"
  exit 77
}

now_ms() { echo $(( ${EPOCHREALTIME/./} / 1000 )); }

# poll_until SECONDS COMMAND...: runs COMMAND every 0.1 s (poll_interval, when set) until it
# succeeds; returns 1 when SECONDS pass first.
poll_until() {
  local deadline=$(( $(now_ms) + $1 * 1000 ))
  shift
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep "${poll_interval:-0.1}"
  done
}

# wait_until SECONDS WHAT COMMAND...: as poll_until, but fails the script naming WHAT when SECONDS
# pass first.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  poll_until "$seconds" "$@" || fail "gave up after ${seconds} s waiting for $what"
}

# file_has PATTERN FILE...: grep -q that stays quiet about a file not made yet.
file_has() { grep -q "$@" 2>/dev/null; }

# is_zombie PID: the process has ended and waits to be collected. Read without a subprocess (it is
# asked every 0.1 s); the state follows the name's closing ")", as the name may hold spaces.
is_zombie() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat%% *}" = Z ]
}
is_running() { kill -0 "$1" 2>/dev/null && ! is_zombie "$1"; }

# How a child that ended, ended: sets ended_how to "exit status N" or "signal NAME". Called in this
# shell, never in $(...): a command substitution is a subshell, which cannot wait for this shell's
# children, and sees their status only if this shell had already collected it (on a loaded machine
# it often has not).
note_end_of() {
  local status=0
  wait "$1" 2>/dev/null || status=$?
  local name
  if [ "$status" -gt 128 ] && name=$(kill -l $((status - 128)) 2>/dev/null); then
    ended_how="signal $name"
  else
    ended_how="exit status $status"
  fi
}

program_ended() { ! is_running "$app_pid"; }

require_program_alive() {
  is_running "$app_pid" && return 0
  note_end_of "$app_pid"
  fail "the program ended ($ended_how) $*"
}

# CPU time (user + system) of a process in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
clock_ticks_per_second() { getconf CLK_TCK; }
# plant_display_reports COUNT: COUNT empty objects of the user nobody named as display reports beside
# the section, as another user flooding the folder the editor looks in; removed at the end. Root only.
plant_display_reports() {
  [ "$(id -u)" = 0 ] || fail "planting another user's objects needs root (runuser -u nobody)"
  on_cleanup "find /dev/shm -maxdepth 1 -name '${section#/}.display.planted-*' -delete"
  runuser -u nobody -- bash -c 'for ((i = 0; i < $2; i++)); do : >"$1$i"; done' planter \
    "/dev/shm$section.display.planted-" "$1" || fail "nobody could not plant $1 objects in /dev/shm"
}

display_answers() { xwininfo -root >/dev/null 2>&1; }

port_listened() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port_free() { ! port_listened "$1"; }
# listens_or_ended PORT PID: something answers on PORT, or the process PID that should has ended.
listens_or_ended() { port_listened "$1" || ! is_running "$2"; }

# start_display: a virtual display of our own (Xvfb), so that clicks and key presses reach only our
# windows, of the size in display_size (default 1280x1024); exports DISPLAY. The server picks a free
# display number itself and writes it once it accepts connections (-displayfd): two scripts
# starting at once cannot pick the same one. A server that dies before that (seen now and then on a
# loaded machine: "XKB: Failed to compile keymap") is started again, twice at most. A command in the
# array display_prefix (nice, chrt) runs the server; the array display_options adds options (-ac
# for clients of other users). -noreset: without it the server resets each time its last client
# leaves (the readiness check, xdotool), and a program that connects during the reset fails with
# "Unable to initialize GTK+".
start_display() {
  local attempt
  for attempt in 1 2 3; do
    : >"$work/display.num"
    ${display_prefix[@]+"${display_prefix[@]}"} Xvfb -displayfd 3 -screen 0 "${display_size:-1280x1024}x24" \
      -nolisten tcp -noreset ${display_options[@]+"${display_options[@]}"} 3>"$work/display.num" >"$work/xvfb.err" 2>&1 &
    display_pid=$!
    started_pids+=("$display_pid")
    poll_until 60 display_numbered_or_dead || fail "the virtual display gave no number in 60 s"
    if display_numbered; then
      DISPLAY=":$(head -n 1 "$work/display.num")"
      export DISPLAY
      unset WAYLAND_DISPLAY
      wait_until 30 "the virtual display to answer" display_answers
      return 0
    fi
    stop_process "$display_pid"
    echo "the virtual display ended at its start (attempt $attempt): $(tail -n 3 "$work/xvfb.err")" >&2
  done
  fail "the virtual display did not start"
}
display_numbered() { grep -q '^[0-9]' "$work/display.num" 2>/dev/null; }
display_numbered_or_dead() { display_numbered || ! is_running "$display_pid"; }

# start_remote_server NAME: the remote-control server stand-in on port 8765, fed commands ("up",
# "down", ...) through the file descriptor remote_fd; its report goes to NAME.out.
start_remote_server() {
  local name=${1:-remote}
  remote_name=$name
  wait_until 120 "port 8765 to be free" port_free 8765
  rm -f "$work/$name.fifo"
  mkfifo "$work/$name.fifo"
  "$remote_sim" <"$work/$name.fifo" >"$work/$name.out" 2>&1 &
  remote_pid=$!
  started_pids+=("$remote_pid")
  exec {remote_fd}>"$work/$name.fifo"
  wait_until 30 "the remote-control server to listen" file_has '^listening' "$work/$name.out"
}

remote_send() { echo "$1" >&"$remote_fd"; }

# Ends the server abruptly; its connection to the program closes with it.
kill_remote_server() {
  kill -KILL "$remote_pid"
  wait "$remote_pid" 2>/dev/null || true
  exec {remote_fd}>&-
}

# start_player NAME: the video player stand-in on port 4000, logging every command it receives to
# NAME.log ("<ms> <line>").
start_player() {
  local name=${1:-player}
  player_name=$name
  wait_until 120 "port 4000 to be free" port_free 4000
  "$player_sim" --log "$work/$name.log" >"$work/$name.out" 2>&1 &
  player_pid=$!
  started_pids+=("$player_pid")
  wait_until 30 "the player to listen" file_has 'listening' "$work/$name.out"
}

window_id() {
  xwininfo -root -tree 2>/dev/null | awk '/"KOVA Matrix Editor/ {print $1; exit}'
}

window_viewable() {
  local id
  id=$(window_id)
  [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# start_editor ARGS...: the program in the working folder on our display, with our section; returns
# once its window is on screen (its connection attempts are over by then). A command in the array
# editor_prefix (nice, time) runs it. Every program started on this machine connects to the fixed
# ports at its start-up, so a stand-in may have taken someone else's program as its client: then the
# program and that stand-in are started again, a few times at most.
# Its arguments, all optional, go to the program.
# shellcheck disable=SC2120
start_editor() {
  local attempt
  for attempt in 1 2 3 4 5; do
    launch_editor "$@"
    if own_clients "$@"; then return 0; fi
    echo "a program started elsewhere on this machine took a stand-in's port; starting again" >&2
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    rm -f "$work"/C:/log-*.log
    if [ -n "${remote_pid:-}" ] && is_running "$remote_pid" && ! own_client "$work/$remote_name.out"; then
      kill_remote_server
      start_remote_server "$remote_name"
    fi
    if [ -n "${player_pid:-}" ] && is_running "$player_pid" && ! own_client "$work/$player_name.log"; then
      kill -KILL "$player_pid"
      wait "$player_pid" 2>/dev/null || true
      start_player "$player_name"
    fi
    sleep "$attempt"
  done
  fail "the stand-ins kept serving programs started elsewhere on this machine"
}

launch_editor() {
  last_proceed_ms=""  # a new program: its first Proceed meets the set-up check again
  (cd "$work" && exec ${editor_prefix[@]+"${editor_prefix[@]}"} "$editor" --section "$section" "$@") \
    >"$work/app.out" 2>"$work/app.err" &
  app_pid=$!
  started_pids+=("$app_pid")
  echo "$app_pid" >"$work/app.pid.new" && mv "$work/app.pid.new" "$work/app.pid"
  wait_until 120 "the control window" window_viewable_or_dead
  require_program_alive "during start-up"
  window=$(window_id)
}
window_viewable_or_dead() { window_viewable || ! is_running "$app_pid"; }
# close_editor: ends the program (SIGTERM) and waits until it has gone.
close_editor() {
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
}

# own_clients ARGS...: the running stand-ins serve this program (the player only in experiment mode).
own_clients() {
  if [ -n "${remote_pid:-}" ] && is_running "$remote_pid"; then
    own_client "$work/$remote_name.out" || return 1
  fi
  if [ -n "${player_pid:-}" ] && is_running "$player_pid" && [[ " $* " == *" --experiment "* ]]; then
    own_client "$work/$player_name.log" || return 1
  fi
  return 0
}

# program_has_port PORT: the program holds the TCP socket whose local port is PORT.
program_has_port() {
  local inode
  inode=$(awk -v port=":$(printf '%04X' "$1")" 'substr($2, length($2) - 4) == port {print $10; exit}' /proc/net/tcp)
  # The links' targets are what is looked for, not the names.
  # shellcheck disable=SC2010
  [ -n "$inode" ] && ls -l "/proc/$app_pid/fd" 2>/dev/null | grep -q "socket:\[$inode\]"
}

# own_client REPORT: the first client that the stand-in (whose report names it as "connected from
# 127.0.0.1:PORT") served is this program.
own_client() {
  wait_until 30 "a stand-in to take a client ($1)" file_has 'connected from 127.0.0.1:' "$1"
  local port
  port=$(grep -o 'connected from 127.0.0.1:[0-9]*' "$1" | head -n 1 | sed 's/.*://')
  program_has_port "$port"
}

have_xdotool() { command -v xdotool >/dev/null; }

# click X Y: a left click at client position (X, Y) of the control window.
click() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
}

# focused_text: the text of the focused text field, as the operator's Copy gives it (Ctrl+A,
# Ctrl+C); empty when none arrives within 10 s. The clipboard is first given to a marker of our own,
# so that an earlier copy is never taken for this one; the marker's holder ends by itself when the
# field takes the clipboard (or the display ends).
focused_text() {
  local marker="kova-marker-$RANDOM$RANDOM"
  printf '%s' "$marker" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
  poll_until 10 clipboard_is "$marker" || return 0
  xdotool key ctrl+a ctrl+c
  poll_until 10 clipboard_is_not "$marker" || return 0
  timeout 5 xclip -selection clipboard -o 2>/dev/null || true
}
clipboard_is() { [ "$(timeout 5 xclip -selection clipboard -o 2>/dev/null)" = "$1" ]; }
clipboard_is_not() {
  local now
  now=$(timeout 5 xclip -selection clipboard -o 2>/dev/null) || return 1
  [ "$now" != "$1" ]
}

# type_text TEXT [X Y]: replaces the text of the focused field (or of the field at (X, Y) of the
# control window, clicked first) with TEXT and checks that the field holds it: a loaded machine can
# hand the first keys to the window before the field has the focus. Typed again, up to five times,
# while it does not.
type_text() {
  local text=$1 try got=""
  command -v xclip >/dev/null || skip "needs xclip (Debian package xclip) to read back typed text"
  for try in 1 2 3 4 5; do
    [ $# -ge 3 ] && click "$2" "$3"
    xdotool key ctrl+a
    xdotool type --delay 30 "$text"
    got=$(focused_text)
    [ "$got" = "$text" ] && return 0
    echo "typed \"$text\"${2:+ at $2,$3}, the field holds \"$got\" (try $try)" >&2
  done
  fail "the field${2:+ at $2,$3} does not take \"$text\" (it holds \"$got\")"
}
# type_into X Y TEXT: the field at (X, Y) holds TEXT.
type_into() { type_text "$3" "$1" "$2"; }

window_title() { xdotool getwindowname "$window"; }
title_differs() { [ "$(window_title)" != "$1" ]; }

# Returns once the window has handled every click and key press sent before: it takes its input in
# order, and the edit-target toggle clicked last changes the window title (and nothing published).
input_barrier() {
  local before
  before=$(window_title)
  click 682 665
  wait_until 60 "the window to handle the clicks" title_differs "$before"
}

# The experiment panel (at 10, 10 in the window): its two subject fields and the Proceed button.
enter_subject() {
  type_into 200 240 "$1"
  type_into 200 270 "$2"
}
# press_proceed: a click on "Proceed...". The program ignores a press within a second of the one
# that started the last trial (a double click), so presses made here are a second apart. The first
# press meets the set-up check's question (these runs have no display that reports, no clips
# checked), answered "Start anyway".
press_proceed() {
  wait_until 10 "a second since the last Proceed" proceed_may_start
  click 50 455
  if [ -z "${last_proceed_ms:-}" ]; then answer_setup_question; fi
  last_proceed_ms=$(now_ms)
}
proceed_may_start() { [ $(( $(now_ms) - ${last_proceed_ms:-0} )) -ge 1100 ]; }
# proceed_to_record FILE N: presses Proceed until the results file FILE holds N records. While a test
# trial runs, the first press only asks and a second one, a second or more later and within 3 s,
# ends it; a press that comes too late asks again, and one more on the trial just started only asks.
proceed_to_record() {
  local try
  # The next press follows as soon as it may (1.1 s), so that a confirming press stays well inside
  # the 3 s however slowly the machine answers the record check.
  for try in $(seq 10); do
    press_proceed
    until proceed_may_start; do records_at_least "$1" "$2" && return 0; sleep 0.05; done
    records_at_least "$1" "$2" && return 0
  done
  wait_until 60 "record $2 after Proceed" records_at_least "$1" "$2"
}

# The question before the first trial when the set-up check found a problem: "Start anyway" (Alt+S),
# pressed again until the dialog has gone (a dialog just shown may drop its first keys).
setup_question() { xdotool search --onlyvisible --name '^Set-up check$' 2>/dev/null | head -n 1; }
setup_question_shown() { [ -n "$(setup_question)" ]; }
setup_question_gone() { [ -z "$(setup_question)" ]; }
answer_setup_question() {
  wait_until 60 "the set-up check's question" setup_question_shown
  pointer_into "$(setup_question)"
  local deadline=$(( $(now_ms) + 60000 ))
  until setup_question_gone; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "the set-up check's question did not take Alt+S"
    xdotool key alt+s
    sleep 0.5
  done
}
# records FILE: the number of trial records in a results file.
records() { if [ -f "$1" ]; then grep -c '^n=' "$1" || true; else echo 0; fi; }
records_at_least() { [ "$(records "$1")" -ge "$2" ]; }

# The run log (or logs) of the program.
run_log() { cat "$work"/C:/log-*.log 2>/dev/null || true; }
publications() { { run_log | grep -o 'Wrote Values' || true; } | wc -l; }
publications_above() { [ "$(publications)" -gt "$1" ]; }

# The block as the decoder sees it, exactly (up to its first zero byte), into a file.
read_block() { "$monitor" --section "$section" --raw >"$1"; }

# check_blocks FILE [HEADER]: FILE holds raw blocks, each followed by a zero byte (as kova-monitor
# --watch --raw writes them). Every block must be well formed, as the decoder-side reader reads it:
# the 12-byte header HEADER (default the start-up header, corner mode 0), 127 five-byte slots that
# read as weights, and a last slot of a whole weight text. Prints "<blocks> <lowest weight>
# <highest weight>"; fails naming the first malformed block. The checker is kova-block-check
# (KOVA_BLOCK_CHECK, else beside the tests of this build).
block_check=${KOVA_BLOCK_CHECK:-$(dirname "${monitor:-.}")/../tests/e2e/kova-block-check}
check_blocks() { "$block_check" "$1" ${2+"$2"}; }

# Without a window manager the keyboard goes to the window under the pointer.
pointer_into() {
  # All of them set by the eval, whether used or not.
  # shellcheck disable=SC2034
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
}

# retry_until SECONDS WHAT CHECK -- ACTION...: does ACTION, then waits up to 3 s for CHECK; again
# while CHECK fails, until SECONDS have passed. A chooser just shown may drop the first keys it is
# sent (GTK sets up its name field and completion asynchronously); each key here is safe to repeat
# until its effect is seen.
retry_until() {
  local seconds=$1 what=$2 check=$3
  shift 4
  local deadline=$(( $(now_ms) + seconds * 1000 )) until_ms
  while :; do
    "$@"
    until_ms=$(( $(now_ms) + 3000 ))
    while [ "$(now_ms)" -lt "$until_ms" ]; do
      $check && return 0
      sleep 0.1
    done
    [ "$(now_ms)" -lt "$deadline" ] || fail "gave up after ${seconds} s waiting for $what"
  done
}

# enter_path TEXT [open]: puts TEXT into the chooser's name field (a save chooser has it in focus; an
# open chooser shows it on Ctrl+L), as the operator would paste it. The clipboard serves one request
# only, so the end of xclip says that the chooser has taken the text; a key sent after that comes
# after it.
enter_path() {
  printf '%s' "$1" | xclip -selection clipboard -verbose -loops 1 >"$work/clip.log" 2>&1 &
  clip_pid=$!
  started_pids+=("$clip_pid")
  wait_until 10 "the clipboard" file_has 'Waiting for a selection request' "$work/clip.log"
  if [ "${2:-}" = open ]; then
    retry_until 60 "the chooser to take the pasted path" clip_served -- xdotool key ctrl+l ctrl+a ctrl+v
  else
    retry_until 60 "the chooser to take the pasted path" clip_served -- xdotool key ctrl+a ctrl+v
  fi
}
clip_served() { ! is_running "$clip_pid"; }
