#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's own prefix.
# WEXLON_BUILD names the build tree; by default the one this program sits in.
set -euo pipefail
prog="$1"; shift
build="${WEXLON_BUILD:-$(cd "$(dirname "$prog")/.." && pwd)}"
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec /usr/lib/wine/wine64 "$prog" "$@"
