#!/usr/bin/env bash
# The editor's study options, before it needs a display: --write-study writes the built-in study,
# --check-study says what a study holds or names each fault as FILE:LINE: FIELD, --study refuses a
# faulty study with status 1 before anything else (here without a display at all), and a study
# given with --study is written out again unchanged.
#   tests/e2e/study_options.sh EDITOR
set -uo pipefail
e2e_name=study_options
editor=$1
source "$(dirname "$0")/../shell/kova_test_lib.sh"
failures=0
check_failed() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
run() { (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$editor" "$@" >"$work/out" 2>"$work/err"); echo $?; }

[ "$(run --write-study built-in.toml)" = 0 ] || check_failed "--write-study: status; $(cat "$work/err")"
[ -s "$work/built-in.toml" ] || check_failed "--write-study wrote nothing"
[ "$(run --write-study -)" = 0 ] && cmp -s "$work/out" "$work/built-in.toml" ||
  check_failed "--write-study - differs from the file it wrote"

[ "$(run --check-study built-in.toml)" = 0 ] || check_failed "--check-study of the built-in study: status"
[ "$(cat "$work/out")" = 'built-in.toml: study "built-in" version 1: 17 clips, 24 sequences of 17 trials, 120 s trials' ] ||
  check_failed "--check-study said: $(cat "$work/out")"

# Two faults at once: both are named, each with its line and field.
sed -e 's/^seek_seconds = 439$/seek_seconds = -1/' -e 's/^length_seconds = 120$/length_seconds = 0/' \
  "$work/built-in.toml" >"$work/faulty.toml"
seek_line=$(grep -n '^seek_seconds = -1$' "$work/faulty.toml" | cut -d: -f1)
length_line=$(grep -n '^length_seconds = 0$' "$work/faulty.toml" | cut -d: -f1)
for option in --check-study --study; do
  [ "$(run "$option" faulty.toml)" = 1 ] || check_failed "$option of a faulty study: status not 1"
  [ ! -s "$work/out" ] || check_failed "$option of a faulty study wrote to standard output"
  grep -qx "faulty.toml:$length_line: trials.length_seconds: 0 is out of range: give a whole number of seconds from 1 to 3600" \
    "$work/err" || check_failed "$option: the trial length fault is not named: $(cat "$work/err")"
  grep -qx "faulty.toml:$seek_line: clips\[3\].seek_seconds: -1 is out of range: give a whole number of seconds from 0 to 9999" \
    "$work/err" || check_failed "$option: the seek fault is not named: $(cat "$work/err")"
done
[ "$(run --study missing.toml)" = 1 ] || check_failed "--study of a missing file: status not 1"
grep -q "missing.toml: cannot read the study file" "$work/err" || check_failed "missing file: $(cat "$work/err")"

# A study given with --study is the one written out.
sed -e 's/^name = "built-in"$/name = "lab B"/' "$work/built-in.toml" >"$work/lab.toml"
[ "$(run --study lab.toml --write-study -)" = 0 ] && cmp -s "$work/out" "$work/lab.toml" ||
  check_failed "--study lab.toml --write-study - is not lab.toml: $(cat "$work/err")"

[ "$failures" = 0 ] || fail "$failures checks failed"
