#!/usr/bin/env bash
# The clip check of both players on one folder of clips made with ffmpeg: all 17 present and long
# enough but for one missing, one too short for its seek second + 120 s, one that is not a regular
# file (a FIFO, which must not hold the check up) and one that does not decode. kova-vlc --check
# prints the table and exits 1; kova-player prints it at start and answers it to "check". Then the
# same with another study (--study): its clips, its trial length.
#   tests/e2e/clip_check.sh KOVA_VLC KOVA_PLAYER STUDY
set -euo pipefail
launcher=$(realpath "$1"); player=$(realpath "$2"); study=$(realpath "$3")
source "$(dirname "$0")/../shell/kova_test_lib.sh"
command -v ffmpeg >/dev/null || skip "needs ffmpeg"

cd "$work"
mkdir -p C:/video
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=duration=905:size=16x16:rate=25 -c:v mpeg2video -g 250 \
  -f vob -y ./long.VOB
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=duration=20:size=16x16:rate=25 -c:v mpeg2video -f vob -y ./short.VOB
for n in 10 21 22 31 32 41 42 51 52 61 62 71 72 81 82 91 92; do cp long.VOB "C:/video/$n.VOB"; done
rm C:/video/22.VOB                                        # missing
cp short.VOB C:/video/31.VOB                              # 20 s, needs 695 + 120
rm C:/video/41.VOB && mkfifo C:/video/41.VOB              # not a regular file
head -c 200000 /dev/urandom >C:/video/52.VOB              # does not decode

expect_table() {  # expect_table FILE: the verdicts of the broken clips and the summary
  local file=$1
  grep -q 'C:/video/22.VOB   439         -    559.0 s  MISSING' "$file" || fail "22 not missing in: $(cat "$file")"
  # The length is the container's, which for a program stream is a little short of the frames'.
  grep -Eq 'C:/video/31.VOB   695    (19|20)\.[0-9] s    815\.0 s  TOO SHORT: lasts (19|20)\.[0-9] s, needs 815\.0 s' "$file" ||
    fail "31 not too short in: $(cat "$file")"
  grep -q 'C:/video/41.VOB   317         -    437.0 s  NOT A FILE: not a regular file' "$file" ||
    fail "41 not refused as a FIFO in: $(cat "$file")"
  grep -q 'C:/video/52.VOB   673 .*DOES NOT DECODE' "$file" || fail "52 decodes in: $(cat "$file")"
  grep -Eq 'C:/video/10.VOB     0   90[45]\.[0-9] s \(training\)  ready' "$file" || fail "10 not ready in: $(cat "$file")"
  [ "$(grep -c '  ready$' "$file")" = 13 ] || fail "not 13 clips ready in: $(cat "$file")"
  grep -Eq '^4 of 17 clips not usable: C:/video/22\.VOB is missing; C:/video/31\.VOB lasts (19|20)\.[0-9] s, needs 815\.0 s; C:/video/41\.VOB is not a regular file; and 1 more$' "$file" ||
    fail "summary in: $(cat "$file")"
}

status=0
timeout 120 "$launcher" --check 2>vlc.txt || status=$?
[ "$status" = 1 ] || fail "kova-vlc --check ended with status $status"
expect_table vlc.txt
echo "kova-vlc --check: the four broken clips found, status 1"

"$player" --headless --port 0 --section /kova_clip_check_$$ --log frames.log 2>player.txt &
started_pids+=($!)
poll_until 30 file_has '# listening on 127.0.0.1:' frames.log || true
port=$(sed -n 's/# listening on 127.0.0.1://p' frames.log)
[ -n "$port" ] || fail "kova-player does not listen: $(cat player.txt)"
poll_until 60 file_has 'clips not usable' player.txt || true
expect_table player.txt
exec 3<>"/dev/tcp/127.0.0.1/$port"
echo check >&3
# The answer, line by line up to its summary (the greeting's prompt leads its first line).
: >answer.txt
while IFS= read -r -t 60 line <&3; do
  printf '%s\n' "$line" >>answer.txt
  case "$line" in *"clips not usable"*) break ;; esac
done
expect_table answer.txt
echo "kova-player: the same table at start and as the answer to \"check\""
exec 3>&-

# Another study: nine clips below C:/short, 60 s trials; clip 12 (seek 20 s) lasts 20 s of the 80 s
# it needs, the rest are long enough. The built-in study's clips are not looked for.
mkdir -p C:/short
for n in 01 11 12 13 14 15 16 17 18; do cp long.VOB "C:/short/$n.mpg"; done
cp short.VOB C:/short/12.mpg
expect_study_table() {  # expect_study_table FILE
  local file=$1
  grep -Eq 'C:/short/12.mpg    20    (19|20)\.[0-9] s     80\.0 s  TOO SHORT' "$file" || fail "12 not too short in: $(cat "$file")"
  grep -Eq 'C:/short/13.mpg    10   90[45]\.[0-9] s     70\.0 s  ready' "$file" || fail "13 not ready in: $(cat "$file")"
  [ "$(grep -c '  ready$' "$file")" = 8 ] || fail "not 8 clips ready in: $(cat "$file")"
  grep -Eq '^1 of 9 clips not usable: C:/short/12\.mpg lasts (19|20)\.[0-9] s, needs 80\.0 s$' "$file" ||
    fail "summary in: $(cat "$file")"
  ! grep -q 'C:/video/' "$file" || fail "the built-in study's clips looked for in: $(cat "$file")"
}
status=0
timeout 120 "$launcher" --study "$study" --check 2>vlc-study.txt || status=$?
[ "$status" = 1 ] || fail "kova-vlc --study --check ended with status $status"
expect_study_table vlc-study.txt
"$player" --headless --port 0 --section /kova_clip_check_study_$$ --study "$study" --log frames-study.log 2>player-study.txt &
started_pids+=($!)
poll_until 60 file_has 'clips not usable' player-study.txt || true
expect_study_table player-study.txt
echo "kova-vlc --check and kova-player with --study: the study's clips and trial length"
echo PASS
