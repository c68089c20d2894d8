#!/usr/bin/env bash
# Plays a 720 x 576, 25 fps clip for 60 s in the real VLC, started by kova-vlc with the kova filter
# (on a private virtual display, through VLC's X11 video output), while the weights are published
# 10 times a second, L going up and down between 1 and 4. Reports VLC's own counts from its text
# port's "stats" command (pictures displayed and lost), the publications made and the load average.
# Goal: no picture lost on a quiet machine.
#   bench/measure_vlc_drops.sh [BUILD_DIR] [SECONDS]     (defaults: build, 60)
# Needs port 4000 free (run it inside `isolated` on a shared machine), VLC, Xvfb and the ffmpeg tool.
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

work=$(mktemp -d)
section="/kova_vlc_drops_$$"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  rm -f "/dev/shm$section"
}
trap cleanup EXIT
mkdir -p "$work/C:/video" "$work/home" "$work/plugins"
cp "$plugin" "$work/plugins/"
chmod -R a+rwX "$work"
chmod 755 "$work"
run_as=()
[ "$(id -u)" = 0 ] && run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)

(cd "$work" && ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc=duration=$((seconds + 10)):size=720x576:rate=25" \
   -c:v mpeg2video -b:v 6M -g 12 -bf 2 -f vob -y ./C:/video/50.VOB)
for level in 1 2 3 4; do "$frames" block "$level" 1 >"$work/block$level"; done
chmod a+r "$work"/block*
"${run_as[@]}" dd if="$work/block1" of="/dev/shm$section" status=none

display=:$((50 + $$ % 50))
Xvfb "$display" -screen 0 1280x1024x24 -ac -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

(cd "$work" && exec "${run_as[@]}" env HOME="$work/home" DISPLAY="$display" VLC_PLUGIN_PATH="$work/plugins" \
   "$launcher" --section "$section" -- --aout dummy --vout xcb_x11) >"$work/vlc.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do (exec 3<>/dev/tcp/127.0.0.1/4000) 2>/dev/null && break; sleep 0.1; done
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
