#!/usr/bin/env bash
# End to end with the real video player: VLC's rc interface listens on 127.0.0.1:4000 in a folder
# holding tiny clips under ./C:/video/, and the experiment window test VlcPlayerTest drives two trials
# through it, asking VLC itself what it loaded and where it plays.
#   tests/e2e/player_vlc_test.sh PATH/TO/kova_gui_tests
# Needs Debian's vlc-bin, vlc-plugin-base and ffmpeg; installs them when run as root (unless
# KOVA_E2E_NO_INSTALL is set). Exits 77 (skipped) when VLC or ffmpeg is not there.
set -u

gui_tests=$(realpath "${1:?usage: $0 PATH/TO/kova_gui_tests}")
here=$(cd "$(dirname "$0")" && pwd)
port=4000
# shellcheck source=tests/e2e/player_e2e_lib.sh
. "$here/player_e2e_lib.sh"

have_tools() { command -v cvlc >/dev/null && command -v ffmpeg >/dev/null; }

if ! have_tools && [ "$(id -u)" = 0 ] && [ -z "${KOVA_E2E_NO_INSTALL:-}" ] && command -v apt-get >/dev/null; then
  echo "installing vlc-bin, vlc-plugin-base and ffmpeg"
  export DEBIAN_FRONTEND=noninteractive
  packages=(vlc-bin vlc-plugin-base ffmpeg)
  apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null 2>&1 ||
    { apt-get update -qq >/dev/null 2>&1 && apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null 2>&1; }
fi
have_tools || skip "needs cvlc (Debian vlc-bin, vlc-plugin-base) and ffmpeg"

# Nothing else may answer on the player's port.
refuse_busy_port

mkdir -p "$work/home"
make_trial_clips "$work"
chmod -R a+rwX "$work"
chmod 755 "$work"

# VLC refuses to run as root: as root, start it as nobody. setpriv execs, so $! is VLC itself.
run_as=()
if [ "$(id -u)" = 0 ]; then
  run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env)
fi
(cd "$work" && exec "${run_as[@]}" env HOME="$work/home" cvlc -I rc --rc-host "127.0.0.1:$port" \
   --vout dummy --aout dummy --no-video-title-show) >"$work/vlc.log" 2>&1 &
player_pid=$!
on_fail 'echo "VLC'"'"'s output:"; cat "$work/vlc.log"'
await_player VLC

run_player_window_test "$gui_tests" "$work/test.log" || fail "the window test did not pass against VLC"
is_running "$player_pid" || fail "VLC ended during the test"
echo "PASS: VLC loaded, positioned and stopped the clips as commanded"
