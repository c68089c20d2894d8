#!/usr/bin/env bash
# --screen means the same monitor in both displays: a private 1920 x 1080 screen split into two
# monitors side by side, the right one primary (the X server lists the primary first, so it is
# monitor 0 and the left one monitor 1); kova-vlc (its VLC command line, --dry-run) and
# kova-player (entering the subject's view) each say which monitor they chose, for a number, a point
# of the desktop, no --screen, and a monitor that is not there.
#   tests/e2e/screen_choice.sh KOVA-SET-MONITORS KOVA-VLC|- KOVA-PLAYER|-
set -euo pipefail
set_monitors=$1 vlc=$2 player=$3
e2e_name=screen_choice display_size=1920x1080
source "$(dirname "$0")/../shell/kova_test_lib.sh"
watchdog 200
start_display
"$set_monitors" 960x1080+0+0 '960x1080+960+0*' || fail "the monitors could not be set"
right="monitor 0 at 960,0 (960x1080, primary)"
left="monitor 1 at 0,0 (960x1080)"

# --screen value (or "none"), then the monitor chosen, or "refused: TEXT" for a refusal.
cases=(
  "none|$right"
  "0|$right"
  "1|$left"
  "5,5|$left"
  "1000,500|$right"
  "2|refused: no monitor 2: there are 2: $right; $left"
  "3000,0|refused: no monitor holds the point 3000,0"
)
# options_of VALUE: the array "options" holds --screen VALUE, or nothing for "none".
options_of() { options=(); [ "$1" = none ] || options=(--screen "$1"); }

if [ "$vlc" != - ]; then
  for c in "${cases[@]}"; do
    value=${c%%|*} expected=${c#*|}
    options_of "$value"
    status=0; "$vlc" --dry-run ${options[@]+"${options[@]}"} >"$work/vlc.out" 2>"$work/vlc.err" || status=$?
    if [ "${expected#refused: }" != "$expected" ]; then
      [ "$status" = 1 ] && grep -qF "kova-vlc: --screen: ${expected#refused: }" "$work/vlc.err" ||
        fail "kova-vlc --screen $value: status $status, $(cat "$work/vlc.err")"
      continue
    fi
    [ "$status" = 0 ] || fail "kova-vlc --screen $value: status $status, $(cat "$work/vlc.err")"
    grep -qxF "kova-vlc: full screen on $expected" "$work/vlc.err" ||
      fail "kova-vlc --screen $value: not on $expected: $(cat "$work/vlc.err")"
    corner=$(sed -E 's/^monitor [0-9]+ at ([0-9]+),([0-9]+) .*/--video-x=\1 --video-y=\2/' <<<"$expected")
    grep -qF -- "$corner" "$work/vlc.out" || fail "kova-vlc --screen $value: VLC not told $corner: $(cat "$work/vlc.out")"
  done
  # A window for a rehearsal goes where VLC puts it.
  "$vlc" --dry-run --windowed --screen 1 >"$work/vlc.out" 2>/dev/null
  ! grep -q -- "--video-x" "$work/vlc.out" || fail "kova-vlc --windowed is placed: $(cat "$work/vlc.out")"
  echo "kova-vlc: ${#cases[@]} cases"
fi

if [ "$player" != - ]; then
  for c in "${cases[@]}"; do
    value=${c%%|*} expected=${c#*|}
    options_of "$value"
    (cd "$work" && exec "$player" --port 0 --section "$section" --fullscreen ${options[@]+"${options[@]}"}) \
      >"$work/player.out" 2>"$work/player.err" &
    app_pid=$!
    started_pids+=("$app_pid")
    if [ "${expected#refused: }" != "$expected" ]; then
      line="kova-player: ${expected#refused: }"
      wait_until 60 "kova-player --screen $value to refuse" file_has -F "$line" "$work/player.err"
      wait_until 10 "kova-player --screen $value to use the primary monitor" \
        file_has -F "using the primary monitor" "$work/player.err"
    else
      wait_until 60 "kova-player --screen $value on $expected" \
        file_has -xF "kova-player: the subject's view on $expected" "$work/player.err"
    fi
    stop_process "$app_pid"
  done
  echo "kova-player: ${#cases[@]} cases"
fi
echo "screen choice: OK"
