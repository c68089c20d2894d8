#!/usr/bin/env bash
# The program as a user starts it: command-line answers without a display, then a real start on a
# virtual screen that must print no toolkit warnings, create the shared section, publish nothing
# and leave the run log with the remote-control outcome and nothing else.
#   tests/e2e/window_startup.sh PATH/TO/kova-matrix-editor
set -euo pipefail
editor=$(realpath "$1")
with_display=$(realpath "$(dirname "$0")/../gui/with-display.sh")
section="/kova_e2e_window_$$"
source "$(dirname "$0")/../shell/kova_test_lib.sh"

# Without a display: help, version and bad options are answered; a start is refused clearly.
env -u DISPLAY -u WAYLAND_DISPLAY "$editor" --help | grep -q '^Usage: kova-matrix-editor' || fail "--help"
env -u DISPLAY -u WAYLAND_DISPLAY "$editor" --version | grep -q '^kova-matrix-editor [0-9]' || fail "--version"
set +e
env -u DISPLAY -u WAYLAND_DISPLAY "$editor" --frobnicate >"$work/out" 2>"$work/err"; status=$?
set -e
[ "$status" = 2 ] || fail "unknown option gave status $status"
grep -q "^kova-matrix-editor: unknown long option 'frobnicate'$" "$work/err" || fail "unknown option message"
grep -qx "Try 'kova-matrix-editor --help' for more information." "$work/err" || fail "pointer to --help after an unknown option"
set +e
env -u DISPLAY -u WAYLAND_DISPLAY "$editor" --section >"$work/out" 2>"$work/err"; status=$?
set -e
[ "$status" = 2 ] || fail "--section without a name gave status $status"
[ ! -s "$work/out" ] || fail "misuse printed on standard output"
set +e
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$editor" >"$work/out" 2>"$work/err"); status=$?
set -e
[ "$status" = 1 ] || fail "start without a display gave status $status"
grep -q "needs a graphical display (DISPLAY is not set)" "$work/err" || fail "no-display message"
[ ! -e "$work/C:" ] || fail "a start without a display created files"

# A real start on a virtual screen, closed as soon as the window has been drawn.
run() { "$with_display" "$@"; }
# The decoder may have made the section first: the program opens it and keeps its contents.
printf 'decoder was here' >"/dev/shm$section"
(cd "$work" && KOVA_EXIT_AFTER_SHOW=1 run "$editor" --section "$section" >"$work/out" 2>"$work/err")
grep -Eq '^window shown after [0-9]+ ms$' "$work/out" || fail "no start-up report: $(cat "$work/out")"
[ ! -s "$work/err" ] || fail "the start printed warnings: $(head -5 "$work/err")"
[ "$(stat -c %s "/dev/shm$section")" = 1024 ] || fail "section size"
[ "$(head -c 16 "/dev/shm$section")" = "decoder was here" ] || fail "the start published or cleared the section"
logs=("$work"/C:/log-*.log)
[ ${#logs[@]} = 1 ] || fail "expected one run log, found ${#logs[@]}"
# The run log holds its listed lines only: no start line, no line end after the outcome.
log_text=$(cat "${logs[0]}"; echo .)
log_text=${log_text%.}
case "$log_text" in
  "Could not connect to Remote Control Server" | "Successfully connected to Remote Control Server") ;;
  *) fail "run log holds: $log_text" ;;
esac

# With --data-dir the program writes into that folder, made when missing, wherever it was started;
# a leading ~/ is the home folder, as in the menu entry; both spellings of an option with a value
# are taken.
rm -rf "$work/C:"
# The program, not the shell, expands the "~".
# shellcheck disable=SC2088
(cd "$work" && HOME="$work/home" KOVA_EXIT_AFTER_SHOW=1 run "$editor" --section="$section" --data-dir "~/data/kova" \
   >/dev/null 2>"$work/err")
[ ! -s "$work/err" ] || fail "the start with --data-dir printed warnings: $(head -5 "$work/err")"
[ ! -e "$work/C:" ] || fail "--data-dir: files written into the starting folder"
logs=("$work"/home/data/kova/C:/log-*.log)
[ -f "${logs[0]}" ] || fail "--data-dir: no run log in the data folder"
# A data folder that cannot be made stops the start before anything is opened.
: >"$work/plain-file"
set +e
(cd "$work" && run "$editor" --section "$section" --data-dir "$work/plain-file/kova" >"$work/out" 2>"$work/err"); status=$?
set -e
[ "$status" = 1 ] || fail "an unusable data folder gave status $status"
grep -q "^kova-matrix-editor: cannot use the data folder $work/plain-file/kova: " "$work/err" || fail "data folder message: $(cat "$work/err")"
[ ! -e "$work/C:" ] || fail "an unusable data folder: files written into the starting folder"
echo "window start-up: OK ($(cat "$work/out"))"
