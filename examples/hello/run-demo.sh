#!/bin/sh
# run-demo.sh INSTALLER ROOT
# Starts INSTALLER under Wine with a private prefix and home below ROOT
# (never the user's own). With a display the dialog appears there and the
# script ends with the installer. Without one, the installer runs on a
# virtual display; once its dialog is up, a screenshot is saved as
# ROOT/hello-setup.png and the installer is ended.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
installer=$(realpath "$1")
root=$(realpath -m "$2")
mkdir -p "$root"

if [ "${3:-}" != "--screenshot" ]; then
  if [ -n "${DISPLAY:-}" ]; then
    exec sh "$here/cmake/wine-run.sh" "$root" "$installer"
  fi
  exec bash "$here/scripts/with-display.sh" sh "$0" "$installer" "$root" --screenshot
fi

# On the virtual display: the dialog's caption is "Install " and the name.
sh "$here/cmake/wine-run.sh" "$root" "$installer" &
wine_pid=$!
found=0
# The first run also creates the prefix, which takes a while.
for _ in $(seq 1 240); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"Install Hello"'; then found=1; break; fi
  sleep 0.5
done
[ "$found" = 1 ] && sleep 1  # let the pictures paint
import -window root "$root/hello-setup.png"
WINEPREFIX="$root/prefix" wineserver -k 2>/dev/null || true
wait "$wine_pid" 2>/dev/null || true
if [ "$found" = 1 ]; then
  echo "demo: the installer's dialog is in $root/hello-setup.png"
else
  echo "demo: no installer dialog appeared within two minutes; see $root/hello-setup.png" >&2
  exit 1
fi
