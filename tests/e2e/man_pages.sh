#!/usr/bin/env bash
# The man pages agree with the programs. Each page, made by help2man from the program's --help, has
# every usage line in its synopsis (none left at the top of DESCRIPTION) and each option listed once;
# the options with an entry of their own on the page are exactly those the program's --help lists,
# every option of its usage lines is on the page, and the hand-written sections (help2man's include
# file, when there is one) name no option the program does not have.
#   tests/e2e/man_pages.sh PROGRAM PAGE.1.gz INCLUDE.h2m|- [PROGRAM PAGE.1.gz INCLUDE.h2m|-]...
# (the installed package's check gives /usr/bin/PROGRAM, its installed page and -)
set -euo pipefail
source "$(dirname "$0")/../shell/kova_test_lib.sh"
[ $# -gt 0 ] && [ $(($# % 3)) = 0 ] || fail "give PROGRAM PAGE INCLUDE triples, not: $*"
failures=0
check_failed() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Long option names, one a line, sorted: from --help text ("  --port N  ...", "  -e, --exec ...") and
# from a page's entries (".TP" or ".HP", then "\fB\-\-port\fR N"; help2man writes every hyphen of a
# name as \-, so "\fB\-\-section\-group" is one name, not "--section").
# (A program or page may have none: no match is an empty list.)
help_options() { { grep -oE '^ {1,8}(-[A-Za-z], )?--[a-z][a-z0-9-]*' || true; } | sed -E 's/.*(--[a-z0-9-]+)$/\1/' | sort -u; }
usage_options() { { grep -E '^(Usage:|  or:)' || true; } | { grep -oE -- '--[a-z][a-z0-9-]*' || true; } | sort -u; }
page_entries() {
  { grep -A1 -E '^\.(TP|HP)' || true; } |
    { grep -oE '^\\fB(\\-[A-Za-z]\\fR, \\fB)?\\-\\-[a-z0-9]+(\\-[a-z0-9]+)*' || true; } |
    sed -E 's/.*\\-\\-/--/; s/\\-/-/g'
}
# Every option written in roff text ("\-\-data\-dir", "\fB\-\-data\-dir\fR", or as help2man leaves
# it in the synopsis, "\fI\,--data-dir DIR\/\fR"), one a line.
roff_options() {
  { grep -oE '(\\-|-){2}[a-z][a-z0-9]*((\\-|-)[a-z0-9]+)*' || true; } | sed -E 's/\\-/-/g' | sort -u
}

while [ $# -gt 0 ]; do
  program=$(realpath "$1") page=$2 include=$3
  shift 3
  name=$(basename "$program")
  text=$(zcat "$page") || { check_failed "$name: cannot read $page"; continue; }
  help=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help) ||
    { check_failed "$name --help failed"; continue; }

  # The first lines of DESCRIPTION: a usage line's continuation or an "or:" form lands there when
  # help2man did not take it for the synopsis.
  head=$(sed -n '/^\.SH DESCRIPTION/,/^\.SH /p' <<<"$text" | sed '1d' | grep -v '^\.\(IP\|PP\|TP\|HP\|br\)' | head -n 3)
  if grep -Eq '^(\[|or:|.*\\fB\\-\\-help\\fR \| )' <<<"$head"; then
    check_failed "$name: usage text under DESCRIPTION: $head"
  fi

  entries=$(page_entries <<<"$text")
  twice=$(sort <<<"$entries" | uniq -d)
  [ -z "$twice" ] || check_failed "$name: listed more than once: $twice"

  # The page's entries against the program's own list: an option help2man did not take for an entry
  # (its text laid out otherwise) is missing from the page; an entry the program no longer has is stale.
  wanted=$(help_options <<<"$help")
  listed=$(sort -u <<<"$entries")
  missing=$(comm -23 <(echo "$wanted") <(echo "$listed") | grep . || true)
  stale=$(comm -13 <(echo "$wanted") <(echo "$listed") | grep . || true)
  [ -z "$missing" ] || check_failed "$name: --help lists what the page has no entry for: $(tr "\n" " " <<<"$missing")"
  [ -z "$stale" ] || check_failed "$name: the page has entries --help does not list: $(tr "\n" " " <<<"$stale")"

  on_page=$(roff_options <<<"$text")
  for option in $(usage_options <<<"$help"); do
    grep -qxF -- "$option" <<<"$on_page" || check_failed "$name: $option of the usage is not on the page"
  done

  # The hand-written sections name only this program's options.
  if [ "$include" != - ]; then
    known=$( { help_options <<<"$help"; usage_options <<<"$help"; } | sort -u)
    for option in $(roff_options <"$include"); do
      grep -qxF -- "$option" <<<"$known" || check_failed "$name: $(basename "$include") names $option, which $name does not have"
    done
  fi
done

[ "$failures" = 0 ] || exit 1
echo "man pages: OK"
