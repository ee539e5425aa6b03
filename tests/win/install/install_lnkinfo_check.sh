#!/bin/sh
# install_lnkinfo_check.sh DIR
# Reads the links that the example installation left in DIR (group.lnk,
# desktop.lnk) with lnkinfo, a reader independent of Wine's shell, and
# checks their target path, working directory and description against
# DIR/expected.txt (one per line), and that no arguments or icon location
# were set. Exit 77 (skipped) without lnkinfo.
set -u
dir=$1
command -v lnkinfo >/dev/null 2>&1 || { echo "lnkinfo missing (package liblnk-utils)"; exit 77; }
[ -f "$dir/expected.txt" ] || { echo "no links from the example installation in $dir"; exit 1; }
target=$(sed -n 1p "$dir/expected.txt")
workdir=$(sed -n 2p "$dir/expected.txt")
description=$(sed -n 3p "$dir/expected.txt")

# The value of one "Name : value" line of lnkinfo's link information.
field() {
  printf '%s\n' "$1" | sed -n "s/^[[:space:]]*$2[[:space:]]*: //p" | head -n 1
}

status=0
for link in group.lnk desktop.lnk; do
  out=$(lnkinfo "$dir/$link") || { echo "$link: lnkinfo cannot read it"; status=1; continue; }
  for check in "Local path|$target" "Working directory|$workdir" "Description|$description"; do
    name=${check%%|*}
    want=${check#*|}
    got=$(field "$out" "$name")
    if [ "$got" != "$want" ]; then
      echo "$link: $name is '$got', expected '$want'"
      status=1
    fi
  done
  if printf '%s\n' "$out" | grep -Eq 'Command line arguments|Icon location'; then
    echo "$link: carries arguments or an icon location"
    status=1
  fi
done
[ $status -eq 0 ] && echo "both links read back by lnkinfo"
exit $status
