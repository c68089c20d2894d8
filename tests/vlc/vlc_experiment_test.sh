#!/usr/bin/env bash
# The experiment mode drives VLC started by kova-vlc, the plugin on, for two trials: VLC loads,
# positions and stops the clips as with the plugin off (the window test VlcPlayerTest asks VLC
# itself), and the decoder applies the published weights in both (MPEG-2) clips (it says so once
# for each clip, VLC loading it anew for each), the filter passing the pictures on.
#   tests/vlc/vlc_experiment_test.sh PATH/TO/kova_gui_tests PATH/TO/kova-vlc PLUGIN HELPER
# Run in a private network namespace or with the port 4000 to itself. Exits 77 (skipped) when VLC
# or ffmpeg is not there.
set -u
gui_tests=$(realpath "${1:?usage: $0 GUI_TESTS KOVA_VLC PLUGIN HELPER}")
launcher=$(realpath "${2:?usage: $0 GUI_TESTS KOVA_VLC PLUGIN HELPER}")
plugin=$(realpath "${3:?usage: $0 GUI_TESTS KOVA_VLC PLUGIN HELPER}")
frames=$(realpath "${4:?usage: $0 GUI_TESTS KOVA_VLC PLUGIN HELPER}")
here=$(cd "$(dirname "$0")/../e2e" && pwd)
port=4000
section="/kova_vlc_experiment_$$"
# shellcheck source=tests/e2e/player_e2e_lib.sh
. "$here/player_e2e_lib.sh"

command -v vlc >/dev/null && command -v ffmpeg >/dev/null || skip "needs vlc (Debian vlc-bin, vlc-plugin-base) and ffmpeg"
refuse_busy_port

mkdir -p "$work/home" "$work/plugins"
cp "$plugin" "$work/plugins/libkova_plugin.so"
make_trial_clips "$work"
chmod -R a+rwX "$work"
chmod 755 "$work"

run_as=()
[ "$(id -u)" = 0 ] && run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
# The weights at L = 4, in the user's own section.
"$frames" block 4 1 >"$work/block"
# Made for the user by root: not every /dev/shm lets the user make files (a chroot's does not).
[ "$(id -u)" = 0 ] && install -m 600 -o nobody -g nogroup /dev/null "/dev/shm$section"
"${run_as[@]}" dd if="$work/block" of="/dev/shm$section" status=none || fail "cannot publish"

# As the operator would, but in a window of no size on no screen.
(cd "$work" && exec "${run_as[@]}" env HOME="$work/home" VLC_PLUGIN_PATH="$work/plugins" "$launcher" --windowed \
   --section "$section" -- --vout dummy --aout dummy -v) >"$work/vlc.log" 2>&1 &
player_pid=$!
on_fail 'echo "VLC'"'"'s output:"; grep -v "^\[.*debug" "$work/vlc.log"'
await_player "VLC started by kova-vlc"

run_player_window_test "$gui_tests" "$work/test.log" || fail "the window test did not pass against VLC with the filter"
is_running "$player_pid" || fail "VLC ended during the test"
# The trial clips are MPEG-2: the decoder weights them, the filter passes them on.
# The second clip's first picture may be decoded just after the window test saw it play.
applied_count() { grep -c "] kova decoder: applying the weights of the section $section in the decoder" "$work/vlc.log"; }
poll_until 30 eval '[ "$(applied_count)" -ge 2 ]' || true
applied=$(applied_count)
[ "$applied" -ge 2 ] || fail "the decoder applied the weights in $applied clips, not in both"
! grep -q "] kova decoder error\|] kova filter error" "$work/vlc.log" || fail "the plugin reported a fault"
! grep -q "] kova filter: applying" "$work/vlc.log" || fail "the filter weighted pictures the decoder had weighted"
echo "PASS: two trials through kova-vlc; the decoder applied the weights in both clips ($applied decoders)"
