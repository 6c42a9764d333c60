#!/usr/bin/env bash
# Builds the library and the benchmark, then runs the full benchmark under
# Wine and prints its table: nanoseconds per call of each export against its
# floor, the shares of the module-list walk and of the look-ups, and the
# imports (heap allocations among them) of the step calls.
#   tools/bench.sh            the full run, about 15 seconds
#   tools/bench.sh --short    a few calls of everything
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${WEXLON_BUILD:-$root/build}"
if [ ! -f "$build/build.ninja" ]; then
  WEXLON_BUILD="$build" "$root/tools/build.sh"
fi
cmake --build "$build" -j "${BENCH_JOBS:-8}" --target wexlon_bench Wexlon valconv partmgr >/dev/null
"$root/tools/wine-prefix.sh" start "$build" >/dev/null
WEXLON_BUILD="$build" "$root/tools/wine-run.sh" "$build/bin/wexlon_bench.exe" "$@"
