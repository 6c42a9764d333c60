#!/usr/bin/env bash
# Builds the simulator when needed, runs the reference host under Wine on a
# netlist (the built-in example without one) and plots the result with
# gnuplot.
#   host/reference/simulate.sh [wexlon_sim's options] [NETLIST]
# Leaves NAME.csv, NAME.raw, NAME.gp and NAME.png in the current folder
# (NAME: the netlist's name without its extension, "default" for the
# built-in example), or at -o PREFIX. The first run installs the Debian
# packages it needs (as root), builds Wexlon.dll and wexlon_sim into build/
# and creates the Wine prefix; later runs rebuild only what changed and keep
# one Wine server running between them (it ends itself after 10 minutes
# without a run).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${WEXLON_BUILD:-$root/build}"
say() { echo "simulate.sh: $*" >&2; }

for a in "$@"; do
  case "$a" in
    --help|-h|--print-default) ;;
    *) continue ;;
  esac
  [ -x "$build/bin/wexlon_sim.exe" ] || break
  WEXLON_BUILD="$build" exec "$root/tools/wine-run.sh" "$build/bin/wexlon_sim.exe" "$@"
done

if [ ! -f "$build/build.ninja" ]; then
  say "first run: installing the packages the build needs, then building Wexlon.dll and" \
      "wexlon_sim into $build (a few minutes)"
  "$root/tools/install-packages.sh" cmake ninja-build python3 g++-mingw-w64-x86-64-posix \
    gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools wine64 \
    libeigen3-dev gnuplot-nox
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    >/dev/null
fi
# Ninja rebuilds what changed since the last run (and configures again when
# a CMakeLists.txt changed); its checks that run every time (the globbed
# sources, the commit time's stamp) and "no work to do" are not shown.
ninja -C "$build" wexlon_sim |
  { grep -v -e '^ninja: ' -e 'Re-checking globbed directories' -e 'commit-time\.sh .* --stamp ' >&2 ||
      true; }

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.update-timestamp" ]; then
  say "creating the Wine prefix $WINEPREFIX (about 10 s, once)"
  mkdir -p "$WINEPREFIX"  # the server starts in it
fi
# One server for this prefix stays up between runs; starting it (exit 0,
# 2 when one is already running) also starts Wine's services, with none of
# this script's descriptors.
if (for fd in $(ls /proc/$BASHPID/fd); do
      [ "$fd" -gt 2 ] && eval "exec $fd>&-" 2>/dev/null || true
    done
    /usr/lib/wine/wineserver64 -p 600 </dev/null >/dev/null 2>&1); then
  /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1 || true
fi

# The files' prefix, as wexlon_sim chooses it.
prefix=default
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    -o) prefix="${args[i + 1]:-}"; chosen=1; i=$((i + 1)) ;;
    --language) i=$((i + 1)) ;;
    -*) ;;
    *) [ -n "${chosen:-}" ] || { prefix="$(basename "${args[i]}")"; prefix="${prefix%.*}"; } ;;
  esac
done

# Ctrl-C reaches wexlon_sim, which finishes its files; this script waits
# for it and plots what it wrote.
trap ':' INT TERM
status=0
"$root/tools/wine-run.sh" "$build/bin/wexlon_sim.exe" "$@" || status=$?
trap - INT TERM
# The plot script exists only when this run wrote its files (a run that
# wrote nothing removes an earlier run's).
# An .ac beside a .tran has its own Bode plot, PREFIX-ac.gp.
if [ -f "$prefix.gp" ] && [ $status -ne 1 ] && [ $status -ne 64 ]; then
  if command -v gnuplot >/dev/null; then
    for p in "$prefix" "$prefix-ac"; do
      [ -f "$p.gp" ] || continue
      (cd "$(dirname "$p")" && gnuplot "$(basename "$p").gp") && echo "plot: $p.png"
    done
  else
    say "no gnuplot for the plot: apt-get install gnuplot-nox"
  fi
fi
exit $status
