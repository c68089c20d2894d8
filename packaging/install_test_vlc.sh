#!/usr/bin/env bash
# The VLC package as a user gets it: installed with apt-get beside the main package, the plugin in
# VLC's plugin folder and each of its parts (the filter, the decoder and the interface that
# reports to the editor) listed by `vlc --list`, the decoder described by `vlc -H`, with no further
# step (VLC's own trigger refreshes its plugin cache); the launcher answering --version, refusing root
# and having its man page; after removal VLC no longer lists the filter. Needs root.
#   packaging/install_test_vlc.sh PATH/TO/kova-matrix-editor-vlc_VERSION_ARCH.deb PATH/TO/kova-matrix-editor_VERSION_ARCH.deb
set -euo pipefail
deb=$(realpath "$1")
main=$(realpath "$2")
fail() { echo "VLC install test FAIL: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || fail "needs root (it installs the package)"
package=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
main_package=$(dpkg-deb -f "$main" Package)
work=$(mktemp -d)
chmod 755 "$work"
export DEBIAN_FRONTEND=noninteractive
# Removes what is still installed: apt-get refuses a whole removal that names a package it no longer
# knows (the filter's, once the test has removed it), and would then leave the main package behind.
cleanup() {
  local installed=() p
  for p in "$package" "$main_package"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" && installed+=("$p")
  done
  if [ ${#installed[@]} -gt 0 ]; then
    apt-get remove -y -qq --purge "${installed[@]}" >"$work/remove.log" 2>&1 || cat "$work/remove.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
listed() { runuser -u nobody -- env HOME="$work" vlc --list 2>/dev/null | grep -qE '^ +kova +'; }
# Every part has a line of its own, told apart by its description.
all_listed() {
  runuser -u nobody -- env HOME="$work" vlc --list 2>/dev/null | grep -E '^ +kova +' >"$work/listed" || return 1
  grep -q 'enhancement after the decoder' "$work/listed" && grep -q 'enhancement in the decoder' "$work/listed" &&
    grep -q 'report to the matrix editor' "$work/listed"
}

dpkg-deb -f "$deb" Depends | grep -q 'libvlccore9 (>= ' || fail "no dependency on the VLC core: $(dpkg-deb -f "$deb" Depends)"
apt-get install -y -qq --no-install-recommends "$main" "$deb" >"$work/install.log" 2>&1 ||
  fail "apt-get install: $(tail -5 "$work/install.log")"
dpkg -L "$package" >"$work/files"
plugin=$(grep '/vlc/plugins/video_filter/libkova_plugin\.so$' "$work/files") || fail "no module in VLC's plugin folder"
! ldd "$plugin" | grep -q "not found" || fail "$(ldd "$plugin" | grep "not found")"
all_listed || fail "vlc --list does not show the kova filter, decoder and interface after installing: $(cat "$work/listed" 2>/dev/null)"
runuser -u nobody -- env HOME="$work" vlc -H 2>/dev/null | grep -q -- "--codec=kova,any" ||
  fail "vlc -H does not describe the decoder"

[ "$(kova-vlc --version)" = "kova-vlc $version" ] || fail "kova-vlc --version: $(kova-vlc --version)"
zcat /usr/share/man/man1/kova-vlc.1.gz | grep -q '^\.TH' || fail "no man page of kova-vlc"
bash "$(dirname "$0")/../tests/e2e/man_pages.sh" /usr/bin/kova-vlc /usr/share/man/man1/kova-vlc.1.gz - >"$work/man_pages.log" 2>&1 ||
  fail "$(cat "$work/man_pages.log")"
# Its README, and what it and the main package's documents point to, with both packages installed.
grep -qx "/usr/share/doc/$package/README.md" "$work/files" || fail "no /usr/share/doc/$package/README.md"
bash "$(dirname "$0")/check_documents.sh" "/usr/share/doc/$package/README.md" "/usr/share/doc/$main_package"/*.md >"$work/documents.log" 2>&1 ||
  fail "$(cat "$work/documents.log")"
status=0
kova-vlc >/dev/null 2>"$work/err" || status=$?
[ "$status" = 1 ] && grep -q "not starting VLC as root" "$work/err" || fail "kova-vlc as root: status $status, $(cat "$work/err")"
# The clip check, with the FFmpeg libraries the package brings in: in a folder without clips.
status=0
(cd "$work" && kova-vlc --check) >/dev/null 2>"$work/check" || status=$?
[ "$status" = 1 ] && grep -q "^17 of 17 clips not usable" "$work/check" || fail "kova-vlc --check: status $status, $(cat "$work/check")"

apt-get remove -y -qq --purge "$package" >"$work/remove.log" 2>&1 || fail "apt-get remove: $(tail -5 "$work/remove.log")"
! listed || fail "vlc --list still shows the kova filter after removal"
echo "VLC install test: OK ($package $version, $(stat -c %s "$deb") bytes)"
