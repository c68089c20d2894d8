#!/usr/bin/env bash
# The drawn cell editors take their colours from the theme: under the light and the dark Adwaita
# theme, the text of a cell's value field differs clearly from the field, the field follows the
# theme (light field in the light theme, dark field in the dark one), and so does an unchosen radio
# button's dot (no white blob on a dark window). Pixels of the real window on a private screen.
#   tests/e2e/theme_contrast.sh PATH/TO/kova-matrix-editor
set -euo pipefail
editor=$(realpath "$1")
e2e_name=theme shot_watchdog=200
source "$(dirname "$0")/screenshot_lib.sh"
mkdir -p "$work/C:"

# Cell (1,1) sits at the window's top left corner, and the window at the screen's (no window
# manager). Its value field spans x 60..89, y 37..53; the unchosen "Set:" button's dot is centred at
# (17, 46): the start-up pattern chooses no "Set:".
readonly field_crop=26x13+62+39 dot_x=17 dot_y=46

# measure: "<field luminance> <text luminance> <dot luminance>", luminance 0..255. The field's
# colour is the commonest of its inner pixels; the text's is the one farthest from it.
measure() {
  import -window root -depth 8 -crop "$field_crop" +repage "rgb:$work/field.rgb" 2>/dev/null || return 1
  import -window root -depth 8 -crop "1x1+$dot_x+$dot_y" +repage "rgb:$work/dot.rgb" 2>/dev/null || return 1
  perl -e '
    sub lum { my ($r, $g, $b) = @_; return int(0.299 * $r + 0.587 * $g + 0.114 * $b + 0.5) }
    local $/; open my $f, "<", $ARGV[0] or die; binmode $f; my $b = <$f>;
    my %seen; my @l;
    for (my $i = 0; $i + 2 < length $b; $i += 3) { my $v = lum(unpack("C3", substr($b, $i, 3))); push @l, $v; $seen{$v}++ }
    my ($field) = sort { $seen{$b} <=> $seen{$a} } keys %seen;
    my $text = $field; for my $v (@l) { $text = $v if abs($v - $field) > abs($text - $field) }
    open my $d, "<", $ARGV[1] or die; binmode $d; my $p = <$d>;
    print "$field $text ", lum(unpack("C3", $p)), "\n"' "$work/field.rgb" "$work/dot.rgb"
}

# readable THEME: the last measurement shows a readable field in the theme's own shade. The screen
# shows the window's drawing in stages after it maps, so this is waited for; a theme that is not
# followed never gets there.
readable() {
  read -r field text dot < <(measure) || return 1
  local contrast=$(( field > text ? field - text : text - field ))
  [ "$contrast" -ge 100 ] || return 1
  case $1 in
    Adwaita) [ "$field" -ge 160 ] && [ "$dot" -ge 160 ] ;;
    *) [ "$field" -le 100 ] && [ "$dot" -le 100 ] ;;
  esac
}

start_display
for theme in Adwaita Adwaita:dark; do
  export GTK_THEME=$theme
  start_editor
  field='?' text='?' dot='?'
  poll_interval=0.2 poll_until 60 readable "$theme" ||
    fail "$theme: field $field, text $text, unchosen dot $dot: the text does not stand out from the field, or the field or dot do not follow the theme"
  echo "$theme: field $field, text $text, unchosen dot $dot"
  close_editor
done
echo "theme contrast: OK"
