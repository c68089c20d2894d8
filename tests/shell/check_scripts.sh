#!/bin/bash
# check_scripts.sh SOURCE-DIR: shellcheck over every shell script of the tree (the files named *.sh
# and those whose first line starts sh or bash), with the settings of SOURCE-DIR/.shellcheckrc.
set -euo pipefail
cd "$1"
scripts=()
while IFS= read -r -d '' file; do
  case $file in
    *.sh) scripts+=("$file") ;;
    *) head -n 1 "$file" | grep -qE '^#!(/usr)?/bin/(env )?(ba)?sh' && scripts+=("$file") ;;
  esac
done < <(find . \( -name '.git' -o -name 'build*' \) -type d -prune -o -type f \( -name '*.sh' -o -perm -u+x \) -print0)
[ "${#scripts[@]}" -gt 0 ] || { echo "no shell scripts found below $1"; exit 1; }
echo "checking ${#scripts[@]} scripts"
shellcheck "${scripts[@]}"
