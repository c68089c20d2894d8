#!/usr/bin/env bash
# The Debian package as a user gets it: installed with apt-get, its menu entries, metainfo, icons and
# man pages in place and valid, every installed program answering --version, and the editor started
# by its menu entry's command opening its window on a virtual screen and closing cleanly. The package
# is removed at the end, whatever happened. Needs root.
#   packaging/install_test.sh PATH/TO/kova-matrix-editor_VERSION_ARCH.deb
set -euo pipefail
deb=$(realpath "$1")
fail() { echo "install test FAIL: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || fail "needs root (it installs the package)"
package=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
work=$(mktemp -d)
section="/kova_install_test_$$"
export DEBIAN_FRONTEND=noninteractive
cleanup() {
  apt-get remove -y -qq --purge "$package" >"$work/remove.log" 2>&1 || cat "$work/remove.log" >&2
  rm -rf "$work"
  rm -f "/dev/shm$section"
}
trap cleanup EXIT

apt-get install -y -qq --no-install-recommends "$deb" >"$work/install.log" 2>&1 ||
  fail "apt-get install: $(tail -5 "$work/install.log")"
dpkg-query -W -f='${Status}' "$package" | grep -q "install ok installed" || fail "$package not installed"
dpkg -L "$package" >"$work/files"

# Every program answers --version with its name and the package's version, and has a man page.
mapfile -t programs < <(grep '^/usr/bin/' "$work/files")
[ ${#programs[@]} -ge 6 ] || fail "only ${#programs[@]} programs installed: ${programs[*]}"
for program in "${programs[@]}"; do
  name=$(basename "$program")
  [ "$(env -u DISPLAY "$name" --version)" = "$name $version" ] || fail "$name --version: $("$name" --version)"
  ! ldd "$program" | grep -q "not found" || fail "$name: $(ldd "$program" | grep "not found")"
  page=/usr/share/man/man1/$name.1.gz
  zcat "$page" | grep -q '^\.TH' || fail "no man page $page"
done

# The desktop files, metainfo and icons.
mapfile -t entries < <(grep '^/usr/share/applications/.*\.desktop$' "$work/files")
[ ${#entries[@]} -ge 1 ] || fail "no menu entry"
desktop-file-validate "${entries[@]}" || fail "desktop-file-validate"
mapfile -t metainfo < <(grep '^/usr/share/metainfo/.*\.xml$' "$work/files")
[ ${#metainfo[@]} -ge 1 ] || fail "no metainfo"
appstreamcli validate --no-net "${metainfo[@]}" >"$work/appstream.log" || fail "appstreamcli: $(cat "$work/appstream.log")"
editor_entry=$(grep -l '^Exec=kova-matrix-editor' "${entries[@]}" | head -1)
[ -n "$editor_entry" ] || fail "no menu entry starts kova-matrix-editor"
icon=$(sed -n 's/^Icon=//p' "$editor_entry")
for file in "/usr/share/icons/hicolor/scalable/apps/$icon.svg" "/usr/share/icons/hicolor/48x48/apps/$icon.png"; do
  grep -qx "$file" "$work/files" || fail "no icon $file"
done
for doc in README.md CHANGELOG.md copyright changelog.gz operators-guide.md displays-guide.md researchers-guide.md; do
  grep -q "^/usr/share/doc/$package/$doc$" "$work/files" || fail "no /usr/share/doc/$package/$doc"
done
! grep -q "DEVELOPMENT" "$work/files" || fail "the developers' notes are installed"
# The example study, with its sequences' CSV file beside it, passes the installed editor's check.
study=/usr/share/kova-matrix-editor/studies/short-study.toml
grep -qx "$study" "$work/files" || fail "no example study $study"
env -u DISPLAY kova-matrix-editor --check-study "$study" >"$work/study.out" 2>&1 ||
  fail "the example study: $(cat "$work/study.out")"
# What the README and the guides point to is installed with them; what they name in the VLC package's
# documents is checked where that package is installed beside this one.
bash "$(dirname "$0")/check_documents.sh" --later "/usr/share/doc/$package-vlc" "/usr/share/doc/$package"/*.md >"$work/documents.log" 2>&1 ||
  fail "$(cat "$work/documents.log")"
# The installed man pages agree with the installed programs.
pages=()
for program in "${programs[@]}"; do pages+=("$program" "/usr/share/man/man1/$(basename "$program").1.gz" -); done
bash "$(dirname "$0")/../tests/e2e/man_pages.sh" "${pages[@]}" >"$work/man_pages.log" 2>&1 ||
  fail "$(cat "$work/man_pages.log")"
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "/usr/share/doc/$package/copyright" || fail "the copyright file is not machine-readable"
first=$(zcat "/usr/share/doc/$package/changelog.gz" | sed -n 1p)
[ "${first%%)*})" = "$package ($version)" ] || fail "the changelog begins with \"$first\", not $package $version"

# The menu entry's command, from another folder and with a fresh home: the window opens, closes
# cleanly, and the run log lands in the data folder below that home.
exec_line=$(sed -n 's/^Exec=//p' "$editor_entry" | head -1)
eval "set -- $exec_line"
mkdir -p "$work/home" "$work/elsewhere"
(cd "$work/elsewhere" && HOME="$work/home" KOVA_EXIT_AFTER_SHOW=1 \
   xvfb-run -a -s "-screen 0 1280x1024x24" "$@" --section "$section" >"$work/out" 2>"$work/err") ||
  fail "the installed editor failed: $(head -5 "$work/err")"
grep -Eq '^window shown after [0-9]+ ms$' "$work/out" || fail "no window: $(cat "$work/out")"
[ ! -s "$work/err" ] || fail "the installed editor printed warnings: $(head -5 "$work/err")"
logs=("$work"/home/KOVA/C:/log-*.log)
[ -f "${logs[0]}" ] || fail "no run log below the menu entry's data folder: $(find "$work" | head)"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "files written into the starting folder"

echo "install test: OK ($package $version, ${#programs[@]} programs, $(stat -c %s "$deb") bytes)"
