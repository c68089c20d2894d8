#!/usr/bin/env bash
# The "L*A" button of a drawn cell reads as L, asterisk, A at the normal and at a doubled screen
# scale: the middle mark has an upright stroke, which a raised "x" (how a small font draws its
# asterisk) has not. Pixels of the real window on a private screen.
#   tests/e2e/cell_label_scale.sh PATH/TO/kova-matrix-editor
set -euo pipefail
editor=$(realpath "$1")
e2e_name=label shot_watchdog=200
source "$(dirname "$0")/screenshot_lib.sh"
mkdir -p "$work/C:"

# Cell (1,1) sits at the window's top left corner, and the window at the screen's (no window
# manager). Its "L*A" label starts right of the button's dot, x 82..107 and y 15..31 at scale 1.

# marks SCALE: one line per mark of ink in the label, left to right: "<first column> <last column>
# <tallest upright run of ink in its middle columns>".
marks() {
  local s=$1
  import -window root -depth 8 -crop "$((25 * s))x$((17 * s))+$((82 * s))+$((15 * s))" +repage \
    "rgb:$work/label.rgb" 2>/dev/null || return 1
  perl -e '
    my ($w, $h) = @ARGV[1, 2];
    local $/; open my $f, "<", $ARGV[0] or die; binmode $f; my $b = <$f>;
    return if length $b < 3 * $w * $h;
    my @lum = map { my ($r, $g, $bl) = unpack("C3", substr($b, 3 * $_, 3)); 0.299 * $r + 0.587 * $g + 0.114 * $bl } 0 .. $w * $h - 1;
    my %seen; $seen{int $_}++ for @lum;
    my ($ground) = sort { $seen{$b} <=> $seen{$a} } keys %seen;
    my $ink = sub { abs($lum[$_[1] * $w + $_[0]] - $ground) > 80 };
    my @inked = map { my $x = $_; scalar grep { $ink->($x, $_) } 0 .. $h - 1 } 0 .. $w - 1;
    my $x = 0;
    while ($x < $w) {
      if (!$inked[$x]) { $x++; next }
      my $first = $x; $x++ while $x < $w && $inked[$x];
      my $last = $x - 1; my $tallest = 0;
      my $mid = ($first + $last) / 2;
      for my $c (grep { abs($_ - $mid) <= 0.5 } $first .. $last) {
        my $run = 0;
        for my $y (0 .. $h - 1) { $run = $ink->($c, $y) ? $run + 1 : 0; $tallest = $run if $run > $tallest }
      }
      print "$first $last $tallest\n";
    }' "$work/label.rgb" "$((25 * s))" "$((17 * s))"
}

# reads_as_asterisk SCALE: three marks, the middle one with an upright stroke of at least 3 pixels
# per scale step.
reads_as_asterisk() {
  mapfile -t found < <(marks "$1") || return 1
  [ "${#found[@]}" -eq 3 ] || return 1
  local star_run
  star_run=$(awk '{print $3}' <<<"${found[1]}")
  [ "$star_run" -ge $((3 * $1)) ]
}

start_display
export GTK_THEME=Adwaita
for scale in 1 2; do
  export GDK_SCALE=$scale
  start_editor
  found=()
  poll_interval=0.2 poll_until 60 reads_as_asterisk "$scale" ||
    fail "scale $scale: the label's marks (first column, last column, upright run) are: ${found[*]:-none}; no upright stroke in the middle one"
  echo "scale $scale: marks ${found[*]}"
  close_editor
done
echo "cell label at every scale: OK"
