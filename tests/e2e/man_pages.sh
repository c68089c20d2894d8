#!/usr/bin/env bash
# The man pages as help2man made them from each program's --help: the synopsis holds every usage
# line (none of them left at the top of DESCRIPTION), and no option is listed twice.
#   tests/e2e/man_pages.sh PAGE.1.gz...
set -euo pipefail
source "$(dirname "$0")/../shell/kova_test_lib.sh"
[ $# -gt 0 ] || fail "no man pages given"
for page in "$@"; do
  name=$(basename "$page" .1.gz)
  text=$(zcat "$page")
  # The first lines of DESCRIPTION: a usage line's continuation or an "or:" form lands there when
  # help2man did not take it for the synopsis.
  head=$(sed -n '/^\.SH DESCRIPTION/,/^\.SH /p' <<<"$text" | sed '1d' | grep -v '^\.\(IP\|PP\|TP\|br\)' | head -n 3)
  if grep -Eq '^(\[|or:|.*\\fB\\-\\-help\\fR \| )' <<<"$head"; then
    fail "$name: usage text under DESCRIPTION: $head"
  fi
  # Each option's own entry (".TP" then "\fB\-\-option\fR ...") once.
  # (help2man writes the hyphens inside a name as \-: "\fB\-\-section\-group" is not "--section".)
  twice=$(grep -A1 '^\.TP' <<<"$text" | grep -oE '^\\fB\\-\\-[a-z0-9]+(\\-[a-z0-9]+)*' | sort | uniq -d || true)
  [ -z "$twice" ] || fail "$name: listed more than once: $twice"
done
echo "man pages: OK ($# pages)"
