#!/usr/bin/env bash
# What VLC shows reaches the operator's window: the matrix editor run by root, VLC started by kova-vlc
# as the unprivileged user nobody (VLC refuses root), both on a private screen and ports.
#   1. The section is root's alone: the editor says, on its watch lines (standard error, and the
#      window), that VLC has not applied the current weights and why, with what to do; and that VLC
#      has gone once it is stopped.
#   2. With --section-group nogroup (nobody's group) the section is 0640 and that group's: VLC reads
#      it, and the editor says VLC has the current weights, then applies them to a clip played. The
#      clip is MPEG-2: the decoder applies the weights (the filter passes the pictures on), and the
#      report names the publication in the section (the editor's lines the exact route), also after a step of L while the clip plays
#      (when pictures flow only the decoder reads the weights).
#   3. In experiment mode, with all 17 clips checked good by kova-vlc (so the first Proceed asks
#      nothing), clips that went missing or were cut short afterwards: the editor says in red that
#      VLC cannot open trial 1's clip and that trial 2's clip is not shown; the run record's line of
#      trial 1 keeps it, and its header names VLC's route.
#   tests/vlc/vlc_display_test.sh EDITOR REMOTE_SIM KOVA_VLC PLUGIN
# Exits 77 (skipped) when VLC, ffmpeg or xdotool is not there. Run in a private network namespace.
set -euo pipefail
editor=$(realpath "$1"); remote_sim=$(realpath "$2"); launcher=$(realpath "$3"); plugin=$(realpath "$4")
e2e_name=vlc_display
source "$(dirname "$0")/../shell/kova_test_lib.sh"
watchdog 600
command -v cvlc >/dev/null && command -v ffmpeg >/dev/null || skip "needs cvlc (vlc-bin, vlc-plugin-base) and ffmpeg"
have_xdotool || skip "needs xdotool (Debian package xdotool) to type into the panel and press Proceed"
[ "$(id -u)" = 0 ] || skip "needs root: the editor runs as root, VLC as nobody"
setpriv --reuid=nobody --regid=nogroup --clear-groups test -w /dev/shm ||
  skip "needs /dev/shm open to every user (mode 1777, as on an ordinary system): VLC, run as nobody, reports there"

# VLC's folder: the 17 clips (one long tiny clip under every name), its plugin, its home.
vlc_dir="$work/vlc"
mkdir -p "$vlc_dir/C:/video" "$vlc_dir/plugins" "$vlc_dir/home"
cp "$plugin" "$vlc_dir/plugins/libkova_plugin.so"
(cd "$vlc_dir" && ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=duration=905:size=32x32:rate=25 \
   -c:v mpeg2video -g 25 -f vob -y ./long.VOB) || fail "ffmpeg could not make the clip"
for n in 10 21 22 31 32 41 42 51 52 61 62 71 72 81 82 91 92; do cp "$vlc_dir/long.VOB" "$vlc_dir/C:/video/$n.VOB"; done
chown -R nobody:nogroup "$vlc_dir"
chmod 755 "$work"  # nobody goes through it to its folder

start_vlc() {
  (cd "$vlc_dir" && exec setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$vlc_dir/home" \
     VLC_PLUGIN_PATH="$vlc_dir/plugins" "$launcher" --windowed --section "$section" -- --vout dummy --aout dummy "$@") \
    >"$work/vlc.err" 2>&1 &
  vlc_pid=$!
  started_pids+=("$vlc_pid")
  wait_until 60 "VLC to listen on the player's port" port_listened 4000
}
stop_vlc() {
  kill "$vlc_pid"
  wait "$vlc_pid" 2>/dev/null || true
}
stop_editor() {
  close_editor
  rm -f "/dev/shm$section"
}
said() { file_has -F "$1" "$work/app.err"; }
# report_key KEY: the value in VLC's display report.
# VLC's report, found by listing (its name ends in a part drawn at random), and KEY's value in it.
vlc_report() { compgen -G "/dev/shm$section.display.$vlc_pid.*" | head -n 1; }
report_key() { tr '\0' '\n' <"$(vlc_report)" | sed -n "s/^$1=//p"; }
# The digest of the publication in the section: CRC-32 of the block's text (a 12-byte header and 128
# slots of 5 bytes), as a display reports it.
published_digest() {
  python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read(12 + 128 * 5)))' "/dev/shm$section"
}
report_has_publication() { [ "$(report_key digest)" = "$(published_digest)" ]; }
vlc_says() { printf '%s\n' "$@" >&"$rc_fd"; }

start_display

# 1. The section of root alone.
start_editor
start_vlc
file_has -F "kova-vlc: VLC cannot apply the weights now: cannot read section $section: Permission denied" "$work/vlc.err" ||
  fail "kova-vlc did not say that VLC cannot read the section"
# Without --section-group, another user's report is not believed: said once, and what to do.
wait_until 60 "VLC's report" vlc_report
report=$(vlc_report)
ignored="Display report ${report#/dev/shm} ignored: a report of user nobody (only this user's, root's and, with --section-group GROUP, the group members' are believed)"
wait_until 60 "the editor to say that it ignores VLC's report" said "$ignored"
stop_vlc
[ "$(grep -cF "$ignored" "$work/app.err")" = 1 ] || fail "the ignored report said more than once"
! grep -q "Display kova-vlc" "$work/app.err" || fail "a report not believed was judged: $(grep 'Display kova-vlc' "$work/app.err")"
stop_editor
echo "1. section of root alone: the editor ignores VLC's report of the user nobody, said once"

# 2. The section shared with nobody's group.
start_remote_server
start_editor --section-group nogroup
[ "$(stat -c '%a %G' "/dev/shm$section")" = "640 nogroup" ] || fail "the section is $(stat -c '%a %U:%G' "/dev/shm$section")"
start_vlc -v
vlc_label="Display kova-vlc (pid $vlc_pid, user nobody)"
wait_until 60 "the editor to see VLC" said "$vlc_label, exact route: ready, nothing published yet"
remote_send up
wait_until 60 "the editor to say that VLC has the weights" said "$vlc_label, exact route: has the current weights, no clip playing"
exec {rc_fd}<>/dev/tcp/127.0.0.1/4000
vlc_says "add C:/video/21.VOB"
sleep 0.4
vlc_says pause "seek 0005" play
wait_until 60 "the editor to say that VLC applies the weights" said "$vlc_label, exact route: applying the current weights"
file_has -F "kova filter: the exact route weights these pictures in the decoder" "$work/vlc.err" ||
  fail "the clip did not take the exact route: $(cat "$work/vlc.err")"
report_has_publication || fail "VLC's report names $(report_key digest), the section holds $(published_digest)"
# Read by the eval below.
# shellcheck disable=SC2034
first_digest=$(published_digest)
remote_send up
wait_until 60 "the editor to publish the step" eval '[ "$(published_digest)" != "$first_digest" ]'
wait_until 60 "VLC's report to name the publication after the step" report_has_publication
[ "$(report_key playback)" = playing ] || fail "the clip is $(report_key playback) in VLC's report"
! said "$vlc_label has not applied" || fail "the editor said VLC did not apply the weights: $(grep 'has not' "$work/app.err")"
exec {rc_fd}>&-
stop_vlc
stop_editor
echo "2. section shared with nobody's group: VLC applies the current weights through the decoder, its report names each publication, and the editor says so"

# 3. Experiment mode: the clips are checked good at VLC's start, then trial 1's goes missing and
# trial 2's is cut short.
kill_remote_server
start_remote_server remote3
start_editor --experiment --section-group nogroup
start_vlc
vlc_label="Display kova-vlc (pid $vlc_pid, user nobody)"
grep -q "all 17 clips ready" "$work/vlc.err" || fail "kova-vlc's clip check: $(cat "$work/vlc.err")"
mv "$vlc_dir/C:/video/10.VOB" "$vlc_dir/gone.VOB"
(cd "$vlc_dir" && ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=duration=3:size=32x32:rate=25 \
   -c:v mpeg2video -g 25 -f vob -y ./C:/video/21.VOB) || fail "ffmpeg could not make the short clip"
chown nobody:nogroup "$vlc_dir/C:/video/21.VOB"
wait_until 60 "the editor to see VLC" said "$vlc_label, exact route: ready, nothing published yet"
wait_until 60 "the editor to reach VLC" said "Connected to VLC successfully"
enter_subject S1 1
click 50 455  # every set-up line is good: nothing is asked
wait_until 60 "trial 1's record" records_at_least "$work/S1" 1
wait_until 60 "the editor to say that VLC cannot open trial 1's clip" said \
  "$vlc_label: cannot open C:/video/10.VOB (VLC's log says why) (trial 1)"
sleep 1.2
click 50 455
wait_until 60 "trial 2's record" records_at_least "$work/S1" 2
# VLC ends a clip sought past its end at that time, as a rule, or, when it drops the seek, at the time
# before it: the editor says the clip stopped at its end, or that the trial has no picture.
trial2_said() { said "$vlc_label: C:/video/21.VOB stopped at end (" || said "$vlc_label has shown no picture for 3 s (trial 2)"; }
wait_until 60 "the editor to say that trial 2's clip is not shown" trial2_said
! run_log | grep -q "Display" || fail "the run log has the watch's lines"
# Trial 1 has ended (by trial 2's Proceed): its line in the run record keeps what VLC did not show.
grep -P "^trial=1\t.*\tfault=\Q$vlc_label: cannot open C:/video/10.VOB\E" "$work/S1.run" >/dev/null ||
  fail "trial 1's line in the run record lacks VLC's fault: $(grep '^trial=' "$work/S1.run" || true)"
# Its header names VLC's route, as kova-vlc's report said it at the run start.
grep -qxF "display_routes=$vlc_label, exact route" "$work/S1.run" ||
  fail "the run record's header does not name VLC's route: $(grep '^display_routes=' "$work/S1.run" || true)"
echo "3. experiment: the editor says in red that VLC cannot open a clip and that a clip sought past its end is not shown"
echo "PASS"
