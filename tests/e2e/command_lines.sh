#!/usr/bin/env bash
# Every program answers --help and --version the same way, and refuses a wrong option with
# "PROGRAM: MESSAGE", a pointer to --help and status 2, all before it needs a display or a peer.
#   tests/e2e/command_lines.sh VERSION PROGRAM...
set -uo pipefail
version=$1; shift
source "$(dirname "$0")/../shell/kova_test_lib.sh"
# Every check is made: a failed one is counted and said, and the script fails at its end.
failures=0
check_failed() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for program in "$@"; do
  name=$(basename "$program")
  run() { (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$@" >"$work/out" 2>"$work/err"); echo $?; }

  [ "$(run --version)" = 0 ] || check_failed "$name --version: status"
  [ "$(cat "$work/out")" = "$name $version" ] || check_failed "$name --version printed: $(cat "$work/out")"

  [ "$(run --help)" = 0 ] || check_failed "$name --help: status"
  grep -q "^Usage: $name" "$work/out" || check_failed "$name --help: no usage line on standard output"
  grep -q -- "--version" "$work/out" || check_failed "$name --help: --version not listed"
  [ ! -s "$work/err" ] || check_failed "$name --help wrote to standard error"

  for misuse in --no-such-option --help=yes; do
    [ "$(run "$misuse")" = 2 ] || check_failed "$name $misuse: status not 2"
    [ ! -s "$work/out" ] || check_failed "$name $misuse wrote to standard output"
    [ "$(wc -l <"$work/err")" = 2 ] || check_failed "$name $misuse: not two lines: $(cat "$work/err")"
    head -1 "$work/err" | grep -q "^$name: ." || check_failed "$name $misuse: first line: $(head -1 "$work/err")"
    [ "$(tail -1 "$work/err")" = "Try '$name --help' for more information." ] ||
      check_failed "$name $misuse: second line: $(tail -1 "$work/err")"
  done
done

# An option's value is taken both as "--opt value" and as "--opt=value": a bad value is named either way.
check_value() {
  local program=$1 expected=$2; shift 2
  for spelling in "$1 $2" "$1=$2"; do
    # shellcheck disable=SC2086
    (cd "$work" && env -u DISPLAY "$program" $spelling >/dev/null 2>"$work/err")
    grep -qF -- "$expected" "$work/err" || check_failed "$(basename "$program") $spelling: $(cat "$work/err")"
  done
}
for program in "$@"; do
  case "$(basename "$program")" in
    kova-monitor) check_value "$program" "section /kova_no_such_section_$$ does not exist" --section "/kova_no_such_section_$$" ;;
    kova-remote-sim | kova-player-sim) check_value "$program" "bad port '70000'" --port 70000 ;;
    kova-preview) check_value "$program" "not a zoom (fit, 100, 200 or 400): '3'" --zoom 3 ;;
    kova-vlc | kova-player) check_value "$program" "--screen takes a monitor number N or X,Y, not '1x'" --screen 1x ;;
  esac
done

# Misuse after output files were opened (one of them given twice) still ends with the misuse answer
# alone: the files are closed on the way out.
for program in "$@"; do
  [ "$(basename "$program")" = kova-player-sim ] || continue
  status=$(cd "$work" && env -u DISPLAY "$program" --log log1 --raw raw --log log2 --port 70000 >/dev/null 2>"$work/err"; echo $?)
  { [ "$status" = 2 ] && [ "$(wc -l <"$work/err")" = 2 ]; } ||
    check_failed "kova-player-sim --log, --raw, then a bad port: status $status: $(cat "$work/err")"
done

[ "$failures" = 0 ] || exit 1
echo "command lines: OK ($# programs)"
