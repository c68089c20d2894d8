#!/usr/bin/env bash
# The preview magnifies pixels as sharp squares: a red and blue checkerboard shown at 400 % on a
# private screen holds red and blue squares and no blend of the two (a filtered enlargement mixes
# them into purple at every edge).
#   tests/e2e/preview_sharp_pixels.sh PATH/TO/kova-preview
set -euo pipefail
preview=$(realpath "$1")
e2e_name=preview
source "$(dirname "$0")/../shell/kova_test_lib.sh"
watchdog 200
command -v convert >/dev/null && command -v import >/dev/null || skip "needs ImageMagick (convert, import)"

# 8 x 8 pixels, red and blue alternating: 512 screen pixels of each colour at 400 %.
perl -e 'print "P6\n8 8\n255\n"; for my $y (0..7) { for my $x (0..7) { print(($x + $y) % 2 ? "\x00\x00\xff" : "\xff\x00\x00") } }' \
  >"$work/checker.ppm"
convert "$work/checker.ppm" "$work/checker.png"

start_display
(cd "$work" && exec "$preview" --section "$section" --zoom 400 "$work/checker.png") >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
started_pids+=("$app_pid")

# counts: "<pure red> <pure blue> <red-blue blends>" over the whole screen.
counts() {
  import -window root -depth 8 "rgb:$work/shot.rgb" 2>/dev/null || { echo "0 0 0"; return; }
  perl -e 'local $/; my $b = <STDIN>; my ($r, $bl, $mix) = (0, 0, 0);
    for (my $i = 0; $i + 2 < length $b; $i += 3) {
      my ($R, $G, $B) = unpack("C3", substr($b, $i, 3));
      if ($R == 255 && $G == 0 && $B == 0) { $r++ } elsif ($R == 0 && $G == 0 && $B == 255) { $bl++ }
      elsif ($R > 40 && $B > 40 && $G < 20) { $mix++ }
    }
    print "$r $bl $mix\n"' <"$work/shot.rgb"
}
picture_shown() {
  is_running "$app_pid" || { note_end_of "$app_pid"; fail "the preview ended ($ended_how)"; }
  read -r red blue mixed < <(counts)
  [ "$red" -ge 512 ] && [ "$blue" -ge 512 ]
}
wait_until 120 "the magnified picture on screen" picture_shown
[ "$mixed" = 0 ] || fail "$mixed pixels blend red and blue: the magnified picture is filtered"
echo "preview sharp pixels: OK ($red red, $blue blue, no blends)"
