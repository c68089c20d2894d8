#!/usr/bin/env bash
# Plays a 720 x 576, 25 fps clip for 60 s in the real VLC, started by kova-vlc with the kova filter
# (on a private virtual display, through VLC's X11 video output), while the weights are published
# 10 times a second, L going up and down between 1 and 4. Reports VLC's own counts from its text
# port's "stats" command (pictures displayed and lost), the publications made and the load average.
# Goal: no picture lost on a quiet machine.
#   bench/measure_vlc_drops.sh [BUILD_DIR] [SECONDS]     (defaults: build, 60)
# Needs port 4000 free (on a shared machine run it as tests/private_ports.sh bench/measure_vlc_drops.sh,
# as root: a private network of its own), VLC, Xvfb and the ffmpeg tool.
# As root, VLC runs as the user nobody (it refuses root) and the weights go into nobody's section.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
seconds=${2:-60}
launcher=$build/vlc/kova-vlc
plugin=$build/vlc/libkova_plugin.so
frames=$build/tests/vlc/kova-vlc-frames
for tool in "$launcher" "$plugin" "$frames"; do
  [ -e "$tool" ] || { echo "$0: no $tool (build kova-vlc, kova_plugin and kova-vlc-frames)" >&2; exit 1; }
done
for tool in vlc ffmpeg Xvfb; do command -v "$tool" >/dev/null || { echo "$0: needs $tool" >&2; exit 1; }; done

e2e_name=vlc_drops section="/kova_vlc_drops_$$"
source "$root/tests/shell/kova_test_lib.sh"
watchdog $((seconds * 2 + 300))
mkdir -p "$work/C:/video" "$work/home" "$work/plugins"
cp "$plugin" "$work/plugins/"
chmod -R a+rwX "$work"
chmod 755 "$work"
run_as=()
[ "$(id -u)" = 0 ] && run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)

(cd "$work" && ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc=duration=$((seconds + 10)):size=720x576:rate=25" \
   -c:v mpeg2video -b:v 6M -g 12 -bf 2 -f vob -y ./C:/video/50.VOB) || fail "ffmpeg could not make the clip"
for level in 1 2 3 4; do "$frames" block "$level" 1 >"$work/block$level"; done
chmod a+r "$work"/block*
"${run_as[@]}" dd if="$work/block1" of="/dev/shm$section" status=none

# VLC, run as nobody, is a client of the screen too: no access control.
display_options=(-ac)
start_display

wait_until 120 "port 4000 to be free" port_free 4000
(cd "$work" && exec "${run_as[@]}" env HOME="$work/home" VLC_PLUGIN_PATH="$work/plugins" \
   "$launcher" --section "$section" -- --aout dummy --vout xcb_x11) >"$work/vlc.log" 2>&1 &
started_pids+=($!)
wait_until 30 "VLC's text port" port_listened 4000
exec {rc}<>/dev/tcp/127.0.0.1/4000
echo "add C:/video/50.VOB" >&$rc

# 10 publications a second: L 1, 2, 3, 4, 3, 2, 1, ...
published=0
levels=(1 2 3 4 3 2)
end=$((SECONDS + seconds))
while [ "$SECONDS" -lt "$end" ]; do
  "${run_as[@]}" dd if="$work/block${levels[published % 6]}" of="/dev/shm$section" conv=notrunc status=none
  published=$((published + 1))
  sleep 0.1
done
echo "stats" >&$rc
sleep 1
echo "quit" >&$rc
timeout 5 cat <&$rc >"$work/rc.out" || true
exec {rc}>&-
displayed=$(sed -n 's/.*frames displayed *: *\([0-9]*\).*/\1/p' "$work/rc.out" | tail -1)
lost=$(sed -n 's/.*frames lost *: *\([0-9]*\).*/\1/p' "$work/rc.out" | tail -1)
echo "played ${seconds} s of a 720x576 25 fps MPEG-2 clip in VLC with the kova filter:"
echo "  VLC stats: ${displayed:-?} pictures displayed, ${lost:-?} lost"
echo "  publications made: $published; filter log: $(grep -c '] kova filter' "$work/vlc.log") lines"
echo "goal: 0 lost; load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
[ -n "$lost" ] || { echo "no stats from VLC:"; cat "$work/rc.out"; exit 1; }
grep -nE "kova|removing all filters" "$work/vlc.log" | head -8
