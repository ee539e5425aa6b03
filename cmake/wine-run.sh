#!/bin/sh
# wine-run.sh ROOT PROGRAM [ARGS...]
# wine-run.sh ROOT --start | --stop
# Runs a Windows program under Wine with everything private to ROOT: the
# prefix, HOME and the XDG folders, so nothing reaches the user's own
# prefix, registry or desktop. Without a display it runs on a virtual one.
# --start creates the prefix and keeps its Wine server running until
# --stop, so that a run of many test programs pays the start-up once.
set -eu
root=$1
shift
mkdir -p "$root/home"
export WINEPREFIX="$root/prefix"
export WINEARCH=win32
# NEP_WINE_DEBUG: the loader trace test asks for its channels.
export WINEDEBUG=${NEP_WINE_DEBUG:--all}
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/home/.config"
export XDG_DATA_HOME="$root/home/.local/share"
export XDG_CACHE_HOME="$root/home/.cache"
export XDG_DESKTOP_DIR="$root/home/Desktop"
# No menu entries or file associations on the host, and no offers to
# download Mono or Gecko into the prefix.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" "$root" "$@"
fi

# Create the prefix once; parallel tests wait for whoever got there first.
if [ ! -f "$root/prefix.ready" ]; then
  (
    flock 9
    if [ ! -f "$root/prefix.ready" ]; then
      wineboot -i >/dev/null 2>&1 || true
      wineserver -w
      touch "$root/prefix.ready"
    fi
  ) 9>"$root/prefix.lock"
fi

case "${1:-}" in
  --start)
    # Wine's own services start with the first program and inherit its
    # output; start them here, on /dev/null, so that no later program's
    # output pipe is held open by them.
    wineserver -p 2>/dev/null || true  # one may be running already
    wine cmd /c exit </dev/null >/dev/null 2>&1
    exit 0 ;;
  --stop) exec wineserver -k ;;
esac

# Wine's background processes (the desktop window, services) inherit the
# output of the program that started them and outlive it. Whoever reads
# this script's output would then wait for them. So the program writes
# into files, and this script passes them on once the program has ended.
# NEP_WINE_STDERR: a file that the program's standard error is appended to
# as it is written (the loader trace test reads it while it runs).
out=$(mktemp "$root/stdout.XXXXXX")
err=$(mktemp "$root/stderr.XXXXXX")
if [ -n "${NEP_WINE_STDERR:-}" ]; then
  wine "$@" <&0 >"$out" 2>>"$NEP_WINE_STDERR" &
else
  wine "$@" <&0 >"$out" 2>"$err" &
fi
pid=$!
trap 'kill "$pid" 2>/dev/null' INT TERM HUP
status=0
wait "$pid" || status=$?
trap - INT TERM HUP
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit "$status"
