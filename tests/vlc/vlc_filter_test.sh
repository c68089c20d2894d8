#!/usr/bin/env bash
# The "kova" plugin in the real VLC, run as the unprivileged user nobody (VLC refuses root) on clips
# made with ffmpeg. VLC writes the pictures it shows through its yuv video output (the filter chain
# sits before every video output), and they are compared with:
#   - VLC's own unfiltered pictures, for all-ones weights (the filter changes nothing);
#   - kova-player --headless --tables intra on the same clip, for the start-up pattern at L = 4,
#     with the chroma switch on and off (the filter);
#   - kova-player --headless (its exact route) on the same clips, progressive and interlaced, for the
#     module's decoder (--codec=kova,any), at L = 60, with the chroma switch on and off: the same
#     pictures, sample for sample;
# and a step of L published while VLC plays shows in the pictures (the filter: at most two after
# the one on screen when it was published). Faults of the section (none, cut short, a publication
# cut short, slots of "-nan" and "1e39", another user's) let the pictures pass or keep the last
# weights, with one log line each, and VLC plays on; for the filter and for the decoder.
#   tests/vlc/vlc_filter_test.sh PLUGIN HELPER PLAYER CASE
# CASE: pixels | step | faults | exact_pixels | exact_step | exact_faults.
# Exits 77 (skipped) when VLC or ffmpeg is not there.
set -u
plugin=$(realpath "${1:?usage: $0 PLUGIN HELPER PLAYER CASE}")
frames=$(realpath "${2:?usage: $0 PLUGIN HELPER PLAYER CASE}")
player=$(realpath "${3:?usage: $0 PLUGIN HELPER PLAYER CASE}")
case_name=${4:?usage: $0 PLUGIN HELPER PLAYER CASE}
W=196 H=116  # neither a multiple of 8 nor of 16: partial blocks at the right and bottom edges

# A folder the user nobody can read and write, removed at exit (kept after a failure when
# KOVA_E2E_KEEP is set), with the module in a plugin folder of its own.
section="/kova_vlc_test_$$"
source "$(dirname "$0")/../shell/kova_test_lib.sh"
on_cleanup 'rm -f "/dev/shm${section}_new"'
command -v cvlc >/dev/null && command -v ffmpeg >/dev/null || skip "needs cvlc (Debian vlc-bin, vlc-plugin-base) and ffmpeg"
mkdir -p "$work/plugins" "$work/home" "$work/out" "$work/C:/video"
cp "$plugin" "$work/plugins/libkova_plugin.so"
chmod 755 "$work"
[ "$(id -u)" = 0 ] && chown nobody "$work/home" "$work/out"

# As root, commands meant for the user run as nobody (setpriv execs: a background $! is the command).
as_user() {
  if [ "$(id -u)" = 0 ]; then setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; else "$@"; fi
}

# make_clip NAME FILTERGRAPH [ffmpeg coding options]
make_clip() {
  local name=$1 source=$2; shift 2
  (cd "$work" && ffmpeg -nostdin -loglevel error -f lavfi -i "$source" -c:v mpeg2video "$@" -f vob \
     -y "./C:/video/$name") || fail "ffmpeg could not make $name"
}

# publish BLOCK-ARGS...: the block, written in place as the editor writes it (never truncated), into
# the user's section.
publish() {
  "$frames" "$@" >"$work/block" || fail "kova-vlc-frames $*"
  chmod 644 "$work/block"
  # Made for the user by root: not every /dev/shm lets the user make files (a chroot's does not). It
  # appears whole, block and all (a rename), or the filter could see it empty in between.
  if [ ! -e "/dev/shm$section" ] && [ "$(id -u)" = 0 ]; then
    install -m 600 -o nobody -g nogroup "$work/block" "/dev/shm$section.new"
    mv "/dev/shm$section.new" "/dev/shm$section"
    return
  fi
  as_user dd if="$work/block" of="/dev/shm$section" conv=notrunc status=none || fail "cannot write the section"
}

# vlc_play OUT LOG CLIP [VLC options]: plays the clip to its end as the user, the shown pictures
# written to OUT; VLC's messages (verbose) go to LOG.
vlc_play() {
  local out=$1 log=$2 clip=$3; shift 3
  (cd "$work" && as_user env HOME="$work/home" VLC_PLUGIN_PATH="$work/plugins" timeout 300 cvlc -v \
     --play-and-exit --no-audio --vout yuv --yuv-file "$out" --yuv-chroma I420 \
     --avcodec-hw=none --no-skip-frames --no-drop-late-frames --no-video-title-show --no-osd "$@" "./C:/video/$clip") >"$log" 2>&1
}

# vlc_start OUT LOG CLIP [VLC options]: as vlc_play, in the background (vlc_pid).
vlc_start() {
  vlc_play "$@" &
  vlc_pid=$!
  started_pids+=("$vlc_pid")
}

shown() { "$frames" count "$1" $W $H; }
at_least() { [ "$(shown "$1")" -ge "$2" ]; }
logged() { grep -q "$2" "$1"; }

# player_frames OUT VALUES CLIP [kova-player options]: kova-player --headless plays the clip with the
# value files in VALUES; its shown frames, in order, are concatenated into OUT.
player_frames() {
  local out=$1 values=$2 clip=$3 dump port
  shift 3
  dump=$(mktemp -d -p "$work")
  (cd "$work" && exec "$player" --headless --port 0 "$@" --files "$values" --dump "$dump" \
     --log "$dump.log") 2>"$dump.err" &
  local pid=$!
  started_pids+=("$pid")
  poll_until 30 file_has '^# listening' "$dump.log" || true
  port=$(sed -n 's/^# listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$dump.log")
  [ -n "$port" ] || fail "kova-player does not listen: $(cat "$dump.err")"
  exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "cannot reach kova-player"
  echo "add C:/video/$clip" >&3
  poll_until 120 file_has "^# stopped C:/video/$clip" "$dump.log" || true
  exec 3>&-
  grep -q "^# stopped C:/video/$clip" "$dump.log" || fail "kova-player did not play $clip to its end"
  stop_process "$pid"
  # Numbered dumps (no white space), in the order of their numbers.
  # shellcheck disable=SC2012
  ls "$dump" | sort -n | sed "s|^|$dump/|" | xargs cat >"$out"
}

# VLC (as nobody) makes its report to the editor in /dev/shm; where that folder is not open to every
# user (a chroot's bare /dev) it says once that it cannot, which is not a line of the cases here.
if as_user test -w /dev/shm; then report_refused='^$'; else report_refused='cannot make the display report beside'; fi
kova_lines() { grep "] kova $module" "$1" | grep -vc -- "$report_refused"; }
module=filter
# The options that put each route into VLC.
filter_options=(--video-filter kova)
# "kova,any" is one option value.
# shellcheck disable=SC2054
decoder_options=(--codec=kova,any --deinterlace=0)

# run_step OPTIONS...: a still clip of intra pictures, L stepped once while VLC plays; the pictures
# change once, after the step. Prints the picture that changed and the one on screen at the step.
run_step() {
  make_clip still.VOB "testsrc=size=${W}x${H}:rate=25,trim=end_frame=1,loop=loop=-1:size=1,trim=duration=12" -g 1 -qscale:v 3
  publish block 1 0
  vlc_start "$work/out/step.yuv" "$work/step.log" still.VOB "$@" --kova-section "$section"
  poll_until 120 at_least "$work/out/step.yuv" 25 || fail "VLC did not show 25 pictures: $(tail -5 "$work/step.log")"
  before=$(shown "$work/out/step.yuv")
  publish block 4 0
  on_screen=$(shown "$work/out/step.yuv")
  wait "$vlc_pid" || fail "VLC failed: $(tail -5 "$work/step.log")"
  changed=$("$frames" step "$work/out/step.yuv" $W $H) || fail "the pictures did not change once"
  # The file holds the pictures shown (the one on screen may still be half written).
  echo "L stepped with $before to $on_screen pictures shown; picture $changed is the first with the new weights"
  [ "$changed" -ge "$before" ] || fail "picture $changed changed before the step was published"
}

# run_faults OPTIONS...: one VLC run through every fault of the section; the still clip shows the
# weights alone.
run_faults() {
  make_clip still.VOB "testsrc=size=${W}x${H}:rate=25,trim=end_frame=1,loop=loop=-1:size=1,trim=duration=120" -g 1 -qscale:v 3
  log=$work/faults.log
  out=$work/out/faults.yuv
  vlc_start "$out" "$log" still.VOB "$@" --kova-section "$section"
  # step WHAT LOG-PATTERN: after the fault is made, the module says so and VLC shows 10 more pictures.
  step() {
    local what=$1 pattern=$2 count
    poll_until 120 logged "$log" "$pattern" || fail "$what: no log line like '$pattern': $(grep kova "$log")"
    count=$(shown "$out")
    poll_until 120 at_least "$out" $((count + 10)) || fail "$what: VLC stopped showing pictures: $(tail -5 "$log")"
    kill -0 "$vlc_pid" 2>/dev/null || fail "$what: VLC ended"
  }
  step "no section" "section $section does not exist.*pictures pass unchanged"
  publish block 4 1
  step "first publication" "applying the"
  as_user truncate -s 100 "/dev/shm$section"
  step "section cut short" "has become smaller than 1024 bytes; the last weights read stay applied"
  publish block 4 1
  poll_until 120 eval '[ "$(grep -c "] kova $module: applying the" "$log")" = 2 ]' || fail "the whole section again was not taken"
  printf '\0' | as_user dd of="/dev/shm$section" bs=1 seek=300 conv=notrunc status=none
  step "publication cut short" "ends after 300 of 652 bytes.*the last weights read stay applied"
  publish block 4 1
  poll_until 120 eval '[ "$(grep -c "] kova $module: applying the" "$log")" = 3 ]' || fail "the whole block again was not taken"
  # Slots no editor writes, from another writer: "-nan", then "1e39" in slot 3 (at byte 27). Refused
  # with one line for both; the pictures keep the last good weights.
  bad_slot() { printf '%s\n' "$1" | as_user dd of="/dev/shm$section" bs=1 seek=27 conv=notrunc status=none; }
  bad_slot -nan
  step "a slot of -nan" "ignoring a bad publication in the section $section: slot 3 reads.*the last weights read stay applied"
  bad_slot 1e39
  count=$(shown "$out")
  poll_until 120 at_least "$out" $((count + 10)) || fail "a slot of 1e39: VLC stopped showing pictures"
  [ "$(grep -c "] kova $module.*ignoring a bad publication" "$log")" = 1 ] || fail "not one log line for the bad blocks: $(grep kova "$log")"
  publish block 4 1
  poll_until 120 eval '[ "$(grep -c "] kova $module: applying the" "$log")" = 4 ]' || fail "the good block after the bad ones was not taken"
  # Replaced at once (a rename), so that the module never finds the name missing meanwhile.
  "$frames" block 1 1 >"/dev/shm${section}_new"
  chmod 644 "/dev/shm${section}_new"
  [ "$(id -u)" = 0 ] || skip "another user's section needs root"
  mv -f "/dev/shm${section}_new" "/dev/shm$section"
  step "another user's section" "belongs to another user.*the last weights read stay applied"
  kill "$vlc_pid"; wait "$vlc_pid" 2>/dev/null
  grep "] kova $module" "$log"
  for pattern in "does not exist" "smaller than 1024" "ends after 300" "ignoring a bad publication" "belongs to another user"; do
    [ "$(grep -c "] kova $module.*$pattern" "$log")" = 1 ] || fail "not one log line for '$pattern'"
  done
  [ "$(kova_lines "$log")" = 9 ] || fail "log lines other than one per change of state"
  # Unchanged pictures until the first publication, then its weights throughout.
  changed=$("$frames" step "$out" $W $H) || fail "the pictures changed other than once"
  echo "PASS: every fault passed the pictures or kept the last weights, with one log line each ($changed pictures unchanged)"
}

case "$case_name" in
pixels)
  make_clip a.VOB "testsrc=duration=2:size=${W}x${H}:rate=25" -g 12 -bf 2
  vlc_play "$work/out/plain.yuv" "$work/plain.log" a.VOB || fail "VLC without the filter: $(tail -5 "$work/plain.log")"
  n=$("$frames" count "$work/out/plain.yuv" $W $H)
  [ "$n" -ge 45 ] || fail "VLC showed only $n of the 50 pictures"

  # All-ones weights: the pictures VLC shows unfiltered.
  publish ones 1
  vlc_play "$work/out/ones.yuv" "$work/ones.log" a.VOB --video-filter kova --kova-section "$section" ||
    fail "VLC with the filter: $(tail -5 "$work/ones.log")"
  grep -q "kova filter.*applying the intra weights of the section $section to luma and chroma" "$work/ones.log" ||
    fail "the filter did not say what it applies: $(grep kova "$work/ones.log")"
  "$frames" match "$work/out/ones.yuv" "$work/out/plain.yuv" $W $H || fail "all-ones weights changed the pictures"
  [ "$("$frames" count "$work/out/ones.yuv" $W $H)" -ge 45 ] || fail "VLC with the filter lost pictures"

  # L = 4: the stand-in's pictures with the intra table on every frame, chroma on and off.
  for chroma in 1 0; do
    publish block 4 $chroma
    mkdir -p "$work/values$chroma"
    "$frames" values "$work/values$chroma" 4 $chroma || fail "cannot write the value files"
    vlc_play "$work/out/l4-$chroma.yuv" "$work/l4-$chroma.log" a.VOB --video-filter kova --kova-section "$section" ||
      fail "VLC with the filter: $(tail -5 "$work/l4-$chroma.log")"
    player_frames "$work/player-$chroma.yuv" "$work/values$chroma/C:" a.VOB --tables intra
    shown=$("$frames" count "$work/player-$chroma.yuv" $W $H)
    [ "$shown" -ge 10 ] || fail "kova-player showed only $shown pictures"
    "$frames" match "$work/player-$chroma.yuv" "$work/out/l4-$chroma.yuv" $W $H ||
      fail "chroma $chroma: VLC's filtered pictures are not the stand-in's"
    "$frames" differ "$work/out/l4-$chroma.yuv" "$work/out/plain.yuv" $W $H || fail "chroma $chroma: the filter changed nothing"
    [ "$(kova_lines "$work/l4-$chroma.log")" = 1 ] || fail "not one log line: $(grep kova "$work/l4-$chroma.log")"
  done
  # Chroma off: the chroma planes are VLC's own, so the two runs differ in chroma only.
  "$frames" differ "$work/out/l4-1.yuv" "$work/out/l4-0.yuv" $W $H || fail "the chroma switch changed nothing"
  echo "PASS: all-ones weights leave VLC's pictures as they are; at L = 4 they are kova-player's, with and without chroma"
  ;;
step)
  run_step "${filter_options[@]}"
  [ "$changed" -le $((on_screen + 2)) ] || fail "picture $changed is more than 2 after $on_screen, on screen at the step"
  echo "PASS: a step of L shows within 2 pictures"
  ;;
faults)
  run_faults "${filter_options[@]}"
  ;;
exact_pixels)
  module=decoder
  # The same weights as kova-player's exact route at L = 60, where the weights reach 60 times their
  # start-up values: the same pictures, sample for sample, on a progressive clip with B pictures and
  # an interlaced one with field DCT, alternate scan and matrices of its own; chroma on and off.
  make_clip a.VOB "testsrc2=duration=2:size=${W}x${H}:rate=25" -g 12 -bf 2 -qscale:v 4
  make_clip i.VOB "testsrc2=duration=2:size=${W}x${H}:rate=50,tinterlace=mode=interleave_top" -g 12 -bf 2 \
    -qscale:v 4 -flags +ilme+ildct -top 1 -alternate_scan 1 \
    -intra_matrix 8,16,18,20,22,24,26,28,16,18,20,22,24,26,28,30,18,20,22,24,26,28,30,34,20,22,24,26,28,30,34,38,22,24,26,28,30,34,38,42,24,26,28,30,34,38,42,48,26,28,30,34,38,42,48,56,28,30,34,38,42,48,56,64 \
    -inter_matrix 16,17,18,19,20,21,22,23,17,18,19,20,21,22,23,24,18,19,20,21,22,23,24,25,19,20,21,22,23,24,25,27,20,21,22,23,24,25,27,28,21,22,23,24,25,27,28,30,22,23,24,25,27,28,30,31,23,24,25,27,28,30,31,33
  vlc_play "$work/out/plain.yuv" "$work/plain.log" a.VOB "${decoder_options[@]}" --kova-section /kova_none_$$ ||
    fail "VLC: $(tail -5 "$work/plain.log")"
  for clip in a.VOB i.VOB; do
    for chroma in 1 0; do
      publish block 60 $chroma
      mkdir -p "$work/values$chroma"
      "$frames" values "$work/values$chroma" 60 $chroma || fail "cannot write the value files"
      vlc_play "$work/out/$clip-$chroma.yuv" "$work/$clip-$chroma.log" $clip "${decoder_options[@]}" \
        --kova-section "$section" || fail "VLC with the decoder: $(tail -5 "$work/$clip-$chroma.log")"
      grep -q "kova decoder: applying the weights of the section $section in the decoder" "$work/$clip-$chroma.log" ||
        fail "the decoder did not say what it applies: $(grep kova "$work/$clip-$chroma.log")"
      [ "$(kova_lines "$work/$clip-$chroma.log")" = 1 ] || fail "not one log line: $(grep kova "$work/$clip-$chroma.log")"
      n=$(shown "$work/out/$clip-$chroma.yuv")
      [ "$n" -ge 45 ] || fail "$clip: VLC showed only $n of the 50 pictures"
      player_frames "$work/player-$clip-$chroma.yuv" "$work/values$chroma/C:" $clip
      "$frames" match "$work/out/$clip-$chroma.yuv" "$work/player-$clip-$chroma.yuv" $W $H 0 ||
        fail "$clip, chroma $chroma: VLC's pictures are not kova-player's"
    done
    "$frames" differ "$work/out/$clip-1.yuv" "$work/out/$clip-0.yuv" $W $H || fail "$clip: the chroma switch changed nothing"
  done
  "$frames" differ "$work/out/a.VOB-1.yuv" "$work/out/plain.yuv" $W $H || fail "the decoder changed nothing"
  # Both parts loaded, as kova-vlc loads them: an MPEG-2 clip is weighted once, in the decoder (the
  # filter passes its pictures on); an MPEG-4 part 2 clip, which the decoder declines, by the filter.
  publish block 60 1
  vlc_play "$work/out/both.yuv" "$work/both.log" a.VOB "${decoder_options[@]}" "${filter_options[@]}" \
    --kova-section "$section" || fail "VLC with both: $(tail -5 "$work/both.log")"
  "$frames" match "$work/out/both.yuv" "$work/out/a.VOB-1.yuv" $W $H 0 || fail "with the filter loaded too, not the decoder's pictures"
  grep -q "kova filter: the exact route weights these pictures in the decoder" "$work/both.log" ||
    fail "the filter did not say it passes the pictures on: $(grep kova "$work/both.log")"
  (cd "$work" && ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=duration=2:size=${W}x${H}:rate=25" -c:v mpeg4 \
     -qscale:v 3 -f avi -y ./C:/video/m.AVI) || fail "ffmpeg could not make m.AVI"
  vlc_play "$work/out/mpeg4.yuv" "$work/mpeg4.log" m.AVI "${decoder_options[@]}" "${filter_options[@]}" \
    --kova-section "$section" || fail "VLC with both: $(tail -5 "$work/mpeg4.log")"
  vlc_play "$work/out/mpeg4-filter.yuv" "$work/mpeg4-filter.log" m.AVI \
    "${filter_options[@]}" --kova-section "$section" || fail "VLC with the filter: $(tail -5 "$work/mpeg4-filter.log")"
  "$frames" match "$work/out/mpeg4.yuv" "$work/out/mpeg4-filter.yuv" $W $H 0 || fail "MPEG-4 part 2: not the filter's pictures"
  grep -q "kova filter: applying the intra weights" "$work/mpeg4.log" || fail "the filter did not apply: $(grep kova "$work/mpeg4.log")"
  echo "PASS: through the decoder VLC shows kova-player's exact-route pictures at L = 60, sample for sample; the filter takes the rest"
  ;;
exact_step)
  module=decoder
  run_step "${decoder_options[@]}"
  echo "PASS: a step of L reaches the pictures through the decoder"
  ;;
exact_faults)
  module=decoder
  run_faults "${decoder_options[@]}"
  ;;
*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
