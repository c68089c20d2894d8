#!/bin/sh
# SPDX-License-Identifier: MIT
# Writes the Debian changelog of a package from CHANGELOG.md: one entry per "## VERSION — DATE"
# section, each paragraph or list item of the section one "*" item, wrapped to fit 80 columns.
#   packaging/debian_changelog.sh CHANGELOG.md PACKAGE "NAME <ADDRESS>" OUTPUT
set -eu
[ $# = 4 ] || { echo "usage: $0 CHANGELOG.md PACKAGE \"NAME <ADDRESS>\" OUTPUT" >&2; exit 2; }
awk -v package="$2" -v maintainer="$3" '
function flush_item(  n, words, i, line) {
  if (item == "") return
  n = split(item, words, " ")
  line = "  *"
  for (i = 1; i <= n; i++) {
    if (length(line) + 1 + length(words[i]) > 78 && line != "  *" && line != "   ") {
      print line
      line = "   "
    }
    line = line " " words[i]
  }
  print line
  item = ""
}
function flush_entry() {
  if (version == "") return
  flush_item()
  if (!items) { print "bad CHANGELOG.md: the entry of " version " says nothing" > "/dev/stderr"; exit 1 }
  print ""
  print " -- " maintainer "  " when
  version = ""
}
/^## / {
  flush_entry()
  if (entries++) print ""
  if (!match($0, /^## [^ ]+ — [0-9]+-[0-9]+-[0-9]+$/)) {
    print "bad CHANGELOG.md heading: " $0 > "/dev/stderr"; exit 1
  }
  version = $2
  command = "date -u -R -d " $4
  if ((command | getline when) <= 0) { print "bad date in: " $0 > "/dev/stderr"; exit 1 }
  close(command)
  items = 0
  print package " (" version ") unstable; urgency=medium"
  print ""
  next
}
version == "" { next }
/^[ \t]*$/ { flush_item(); next }
/^[-*] / { flush_item(); sub(/^[-*] /, ""); item = $0; items++; next }
{ sub(/^[ \t]+/, ""); if (item == "") { item = $0; items++ } else item = item " " $0 }
END { flush_entry(); if (!entries) { print "bad CHANGELOG.md: no entry" > "/dev/stderr"; exit 1 } }
' "$1" >"$4.tmp"
mv "$4.tmp" "$4"
