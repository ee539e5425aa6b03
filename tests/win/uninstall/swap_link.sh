#!/bin/sh
# swap_link.sh DATA MOVED OUTSIDE DONE
# The race of a removal that lists a directory and then descends into what
# it listed: DATA holds the directories d1 and d2, as full as each other.
# As soon as one of them starts to empty (the uninstaller is in it, past
# the listing of DATA), the other is moved to MOVED and a symbolic link to
# OUTSIDE takes its place; DONE then names the one swapped. Gives up after
# about a minute.
data=$1 moved=$2 outside=$3 done=$4
full=$(ls -U "$data/d1" | wc -l)
other=
i=0
while [ $i -lt 30000 ] && [ -z "$other" ]; do
  n1=$(ls -U "$data/d1" 2>/dev/null | wc -l)
  n2=$(ls -U "$data/d2" 2>/dev/null | wc -l)
  if [ "$n1" -lt "$full" ] && [ "$n2" -eq "$full" ]; then other=d2; fi
  if [ "$n2" -lt "$full" ] && [ "$n1" -eq "$full" ]; then other=d1; fi
  i=$((i + 1))
done
[ -n "$other" ] || exit 1
mv "$data/$other" "$moved/$other" && ln -s "$outside" "$data/$other" && echo "$other" > "$done"
