#!/usr/bin/env bash
# The levels of the tree, checked on the sources (and, given a build folder, on its compile commands).
#
#   check_levels.sh SOURCE_DIR [BUILD_DIR]
#
# Every source folder has a level (the table below, lowest first). A file may include headers of its
# own folder and of folders of a lower level only: an include of the same or a higher level from
# another folder fails, and so every include cycle between folders fails too; a header of another
# folder is named with its folder, from the root of the tree. Only the window layer,
# the programs that open windows and their tests may include wxWidgets headers. With BUILD_DIR, no
# compile command of a file outside those folders may carry wxWidgets' include directories or
# definitions.
set -euo pipefail
failures=0
src=${1:?usage: check_levels.sh SOURCE_DIR [BUILD_DIR]}
build=${2:-}
table="$(dirname "$(realpath "$0")")/levels.txt"
cd "$src"

# The table lives in levels.txt beside this script; docs/DEVELOPMENT.md must show the same one.
levels=$(grep -v '^#' "$table")
documented=$(sed -n 's/^| `\([^`]*\)` | \([0-9]*\) |.*/\1 \2/p' docs/DEVELOPMENT.md)
if [ "$(sort <<<"$levels")" != "$(sort <<<"$documented")" ]; then
  echo "docs/DEVELOPMENT.md's table of levels differs from $table:" >&2
  diff <(sort <<<"$levels") <(sort <<<"$documented") >&2 || true
  failures=1
fi
# Folders whose files may include wxWidgets.
wx_folders=' ui/editor ui/experiment ui/window app tools/preview player tests/gui bench/window '

declare -A known
while read -r folder level; do [ -n "$folder" ] && known[$folder]=$level; done <<<"$levels"
while read -r folder; do
  if [ -z "${known[$folder]:-}" ]; then
    echo "$folder has no level; add it to $table" >&2
    failures=1
  fi
done < <(find core decoder analysis media ui app tools player vlc tests bench fuzz \( -name '*.h' -o -name '*.cpp' \) -printf '%h\n' | sort -u)

find core decoder analysis media ui app tools player vlc tests bench fuzz \( -name '*.h' -o -name '*.cpp' \) -print | sort |
  xargs awk -v levels="$levels" -v wx="$wx_folders" '
    BEGIN {
      count = split(levels, rows, "\n")
      for (i = 1; i <= count; i++) if (split(rows[i], f, " ") == 2) level[f[1]] = f[2]
    }
    FNR == 1 {
      folder = FILENAME
      sub("/[^/]*$", "", folder)
    }
    /^[[:space:]]*#[[:space:]]*include/ {
      header = $0
      sub(/^[[:space:]]*#[[:space:]]*include[[:space:]]*/, "", header)
      if (header ~ /^<wx\//) {
        sub(/>.*$/, ">", header)
        if (index(wx, " " folder " ") == 0) {
          print FILENAME ":" FNR ": includes " header ", but only the window layer may use wxWidgets"
          failures++
        }
        next
      }
      if (header !~ /^"/ || !(folder in level)) next
      name = substr(header, 2)
      sub(/".*$/, "", name)
      if (name !~ /\//) {
        # A header of the same folder; any other is written from the root of the tree, so that
        # its folder, and so its level, shows.
        path = folder "/" name
        if ((getline line < path) < 0) {
          print FILENAME ":" FNR ": includes " name ", which is not in " folder ": write its folder from the root of the tree"
          failures++
        }
        close(path)
        next
      }
      target = name
      sub("/[^/]*$", "", target)
      if (target == folder) next
      if (!(target in level)) {
        print FILENAME ":" FNR ": includes " name " from " target ", which has no level"
        failures++
      } else if (level[target] + 0 >= level[folder] + 0) {
        print FILENAME ":" FNR ": includes " name ": " folder " (level " level[folder] ") may use only lower levels, " target " is level " level[target]
        failures++
      }
    }
    END { exit failures > 0 }
  ' >&2 || failures=1

if [ -n "$build" ]; then
  commands="$build/compile_commands.json"
  [ -f "$commands" ] || { echo "no $commands (configure with CMAKE_EXPORT_COMPILE_COMMANDS)" >&2; exit 1; }
  # CMake writes one "command" and one "file" line per entry.
  awk -F'"' -v root="$(pwd)/" -v generated="$(cd "$build" && pwd)/" -v wx="$wx_folders" '
    /"command":/ { command = $0 }
    /"file":/ {
      file = $4
      if (index(file, root) != 1) next  # outside the tree
      if (index(file, generated) == 1) next  # made by the build (the precompiled toolkit header)
      file = substr(file, length(root) + 1)
      folder = file
      sub("/[^/]*$", "", folder)
      if (index(wx, " " folder " ") > 0) next
      if (command ~ /-I[^ ]*wx|-isystem [^ ]*wx|-D__WX|-DWX/) {
        print file ": compiled with wxWidgets flags"
        failures++
      }
    }
    END { exit failures > 0 }
  ' "$commands" >&2 || failures=1
fi

if [ "$failures" -gt 0 ]; then
  echo "the levels are broken" >&2
  exit 1
fi
echo "levels hold"
