#!/bin/sh
# The installer started from a folder whose path, with the program's name,
# is longer than 259 characters: neither its command line nor its own path
# fits in the 260 bytes where it keeps its folder, so it cannot know where
# it lives and must end at once with code 0, showing nothing. The bare stub
# is enough: one that went on would show "Setup corrupted" (it carries no
# package) and wait for the user, which the timeout below turns into a
# failure. Windows' own process functions refuse such a path, so Wine's
# loader starts it from the Unix side, as a file manager would.
# Usage: long_path_check.sh WINE_RUN WINE_ROOT STUB WORK_DIR
set -u
wine_run=$1 root=$2 stub=$3 work=$4
rm -rf "$work"
dir=$work/deep
mkdir -p "$dir" || exit 1
level=dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd
# The installer sees Z: and the path with backslashes.
while [ $(( 2 + ${#dir} + 10 )) -le 260 ]; do dir=$dir/$level; done
mkdir -p "$dir" && cp "$stub" "$dir/setup.exe" || exit 1
length=$(( 2 + ${#dir} + 10 ))
timeout 30 sh "$wine_run" "$root" "$dir/setup.exe" </dev/null
status=$?
rm -rf "$work"
if [ "$status" -ne 0 ]; then
  echo "the installer at a path of $length characters ended with $status" \
       "(124: it was still running after 30 s, showing something)" >&2
  exit 1
fi
echo "the installer at a path of $length characters ended at once with code 0"
