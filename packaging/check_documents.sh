#!/usr/bin/env bash
# Every document that an installed document names is installed too: a name in backticks ending in
# .md is looked for beside the document that names it, an absolute path (/usr/share/doc/...) where
# it says. A user of the packages has no source tree: the one path into it allowed is the pointer to
# the developers' notes, docs/DEVELOPMENT.md. ROOT (default /) is where the packages are installed
# or unpacked. A name under a LATER folder (another package's documents, not installed yet) is left
# to the check run where that package is installed.
#   packaging/check_documents.sh [--root ROOT] [--later FOLDER]... DOCUMENT...
set -euo pipefail
root=
later=()
while [ $# -ge 2 ]; do
  case $1 in
    --root) root=${2%/}; shift 2 ;;
    --later) later+=("${2%/}/"); shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: check_documents.sh [--root ROOT] [--later FOLDER]... DOCUMENT..." >&2; exit 2; }
is_later() { local folder; for folder in "${later[@]}"; do [[ $1 == "$folder"* ]] && return 0; done; return 1; }
missing=0
for document in "$@"; do
  folder=$(dirname "$document")
  while read -r name; do
    case $name in
      /*) is_later "$name" && continue; path=$root$name ;;
      docs/DEVELOPMENT.md) continue ;;
      */*) echo "${document#"$root"} names $name, a file of the source tree" >&2; missing=$((missing + 1)); continue ;;
      *) path=$folder/$name ;;
    esac
    [ -f "$path" ] || { echo "${document#"$root"} names $name, which is not installed" >&2; missing=$((missing + 1)); }
  done < <(grep -oE '`[^` ]+\.md`' "$document" | tr -d '`' | sort -u)
done
[ "$missing" = 0 ] || exit 1
echo "documents: OK ($# read)"
