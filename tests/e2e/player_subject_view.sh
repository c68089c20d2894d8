#!/usr/bin/env bash
# kova-player on a private 1280 x 1024 screen with a 720 x 576 clip flagged 16:9 (a plain green
# picture): the window shows it at 16:9, not at its stored 5:4; the subject's view (--fullscreen)
# covers the screen with the picture centred at 1280 x 720 and nothing else drawn; F11 leaves and
# enters that view, Esc leaves it. Measured on screenshots of the whole screen.
#   tests/e2e/player_subject_view.sh PATH/TO/kova-player
set -euo pipefail
player=$(realpath "$1")
e2e_name=player_view shot_watchdog=300
source "$(dirname "$0")/screenshot_lib.sh"
command -v ffmpeg >/dev/null || skip "needs the ffmpeg tool"
command -v xdotool >/dev/null || skip "needs xdotool"

mkdir -p "$work/C:/video"
(cd "$work" && ffmpeg -nostdin -loglevel error -f lavfi -i "color=c=0x00ff00:size=720x576:rate=25:duration=120" \
   -c:v mpeg2video -aspect 16:9 -g 12 -f vob -y ./C:/video/10.VOB) || fail "ffmpeg could not make the clip"

start_display
# A client that stays: the server resets whenever its last client leaves, and a player started
# during that reset cannot open the display.
xprop -root -spy >/dev/null 2>&1 &
started_pids+=($!)

# measure: "<green left> <green top> <green width> <green height> <lit width> <lit height> <lit outside green>"
# over the whole screen; green is the picture, lit is anything not black.
measure() {
  import -window root -depth 8 "rgb:$work/shot.rgb" 2>/dev/null || { echo "0 0 0 0 0 0 0"; return; }
  perl -e 'local $/; my $b = <STDIN>; my $w = 1280; my $n = length($b) / 3;
    my ($gx0, $gy0, $gx1, $gy1, $lx0, $ly0, $lx1, $ly1) = (1e9, 1e9, -1, -1, 1e9, 1e9, -1, -1);
    my @lit;
    for (my $i = 0; $i < $n; $i++) {
      my ($R, $G, $B) = unpack("C3", substr($b, 3 * $i, 3));
      next if $R <= 24 && $G <= 24 && $B <= 24;
      my ($x, $y) = ($i % $w, int($i / $w));
      push @lit, $i;
      $lx0 = $x if $x < $lx0; $lx1 = $x if $x > $lx1; $ly0 = $y if $y < $ly0; $ly1 = $y if $y > $ly1;
      if ($G >= 160 && $R <= 90 && $B <= 90) {
        $gx0 = $x if $x < $gx0; $gx1 = $x if $x > $gx1; $gy0 = $y if $y < $gy0; $gy1 = $y if $y > $gy1;
      }
    }
    my $outside = 0;
    for my $i (@lit) { my ($x, $y) = ($i % $w, int($i / $w)); $outside++ if $x < $gx0 - 1 || $x > $gx1 + 1 || $y < $gy0 - 1 || $y > $gy1 + 1 }
    printf "%d %d %d %d %d %d %d\n", $gx0, $gy0, $gx1 - $gx0 + 1, $gy1 - $gy0 + 1, $lx1 - $lx0 + 1, $ly1 - $ly0 + 1, $outside' \
    <"$work/shot.rgb"
}

# start ARGS...: the player with a console on a free port, playing the clip.
start() {
  (cd "$work" && exec "$player" --port 0 --section "$section" "$@") >"$work/player.out" 2>"$work/player.err" &
  app_pid=$!
  started_pids+=("$app_pid")
  wait_until 60 "the player to listen" file_has '^# listening' "$work/player.out"
  local port
  port=$(sed -n 's/^# listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/player.out")
  exec {console}<>"/dev/tcp/127.0.0.1/$port"
  printf 'add C:/video/10.VOB\n' >&$console
}

green_shown() {
  is_running "$app_pid" || { note_end_of "$app_pid"; fail "the player ended ($ended_how)"; }
  read -r gx gy gw gh lw lh outside < <(measure)
  echo "green ${gw}x${gh} at $gx,$gy; lit ${lw}x${lh}, $outside lit pixels outside the picture" >"$work/screen.out"
  [ "$gw" -gt 100 ] && "$@"
}
# 16:9 within 1 %: 100 * 9 * width against 100 * 16 * height.
is_16_9() { local d=$(( 900 * gw - 1600 * gh )); [ "${d#-}" -le $(( 16 * gh )) ]; }
windowed_16_9() { is_16_9 && [ "$gw" -lt 1280 ] && [ "$outside" -gt 0 ]; }
full_screen_picture() {
  [ "$gx" -le 1 ] && [ "$gw" -ge 1278 ] && [ "$gh" -ge 718 ] && [ "$gh" -le 722 ] &&
    [ $(( gy - (1024 - gh) / 2 )) -ge -1 ] && [ $(( gy - (1024 - gh) / 2 )) -le 1 ] &&
    [ "$lw" -le $(( gw + 2 )) ] && [ "$lh" -le $(( gh + 2 )) ] && [ "$outside" = 0 ]
}

# The window: the picture fitted at 16:9, with the menu and the status line around it.
start
wait_until 120 "the picture at 16:9 in the window" green_shown windowed_16_9
echo "window: picture ${gw}x${gh}"
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true
exec {console}>&-

# The subject's view from the start: the picture alone, centred, black around it.
start --fullscreen
wait_until 120 "the picture full screen, alone on black" green_shown full_screen_picture
echo "full screen: picture ${gw}x${gh} at ${gx},${gy}, nothing else lit"
window=$(xdotool search --name '^KOVA Player' | head -n 1)
[ -n "$window" ] || fail "no player window"
xdotool search --name '^KOVA Player' >"$work/windows.out"
focused() { xdotool windowfocus "$window" 2>/dev/null; [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; }
press() {
  wait_until 30 "the keyboard focus on the player" focused
  xdotool key --clearmodifiers "$1"
}
press F11
wait_until 60 "F11 to bring the window back" green_shown windowed_16_9
press F11
wait_until 60 "F11 to make it full screen again" green_shown full_screen_picture
press Escape
wait_until 60 "Esc to leave the full screen" green_shown windowed_16_9
echo "player subject view: OK"
