#!/usr/bin/env bash
# start BUILD: creates the build tree's Wine prefix if needed and keeps one
#              wineserver running, so that every test process starts fast.
# stop BUILD:  ends that wineserver.
# Wine's own processes get no inherited output: CTest waits for every pipe
# of a test to close.
set -euo pipefail
action="$1"
build="$(cd "$2" && pwd)"
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
case "$action" in
  start)
    # Wine's services outlive this script; they must not hold any descriptor
    # of CTest's (its log, the pipes of a test), or CTest waits for them.
    for fd in $(ls /proc/$$/fd); do
      [ "$fd" -gt 2 ] && eval "exec $fd>&-" 2>/dev/null || true
    done
    # A server belongs to the prefix folder it was started for, so a new
    # prefix is created first (with a short-lived server of its own).
    if [ ! -d "$WINEPREFIX" ]; then
      /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1 || true
    fi
    # A server left from an earlier run may still be shutting down; a client
    # that reaches it then fails at once. End it and wait, then start the
    # one persistent server of this run: ten minutes, since a test may spend
    # many seconds in ngspice alone, and a server that ends between two
    # tests leaves every later Wine run to start one of its own.
    /usr/lib/wine/wineserver64 -k </dev/null >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver64 -w </dev/null >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver64 -p 600 </dev/null >/dev/null 2>&1 || true
    # Starts Wine's services here, before any test process could start them
    # and pass its pipes on.
    /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1 || true
    echo "wine prefix ready: $WINEPREFIX"
    ;;
  stop)
    /usr/lib/wine/wineserver64 -k </dev/null >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver64 -w </dev/null >/dev/null 2>&1 || true
    ;;
esac
