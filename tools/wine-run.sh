#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's own prefix.
# WEXLON_BUILD names the build tree; by default the one this program sits in.
set -euo pipefail
prog="$1"; shift
build="${WEXLON_BUILD:-$(cd "$(dirname "$prog")/.." && pwd)}"
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Wine turns SIGINT into the program's Ctrl-C, but SIGTERM ends it at once:
# both are passed on as SIGINT, so that a program that handles Ctrl-C (as
# wexlon_sim does, finishing its files) gets the chance. The program keeps
# this shell's standard input.
pid=""
interrupted=0
trap 'interrupted=1; [ -n "$pid" ] && kill -INT "$pid" 2>/dev/null || true' INT TERM
run_once() {
  /usr/lib/wine/wine64 "$prog" "$@" <&0 &
  pid=$!
  status=0
  wait "$pid" || status=$?
  # A trapped signal ends the wait early; the program's own status comes later.
  while kill -0 "$pid" 2>/dev/null; do
    status=0
    wait "$pid" || status=$?
  done
}
run_once "$@"
# Now and then glibc's loader aborts while Wine's process ends, after the
# program itself has finished ("Inconsistency detected by ld.so:
# dl-fini.c ... _dl_fini: Assertion ... failed!", status 127, which none
# of the project's programs uses): the run is made once more.
if [ "$status" = 127 ] && [ "$interrupted" = 0 ]; then
  echo "wine-run.sh: Wine's process ended with status 127; running it again" >&2
  run_once "$@"
fi
exit "$status"
