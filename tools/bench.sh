#!/usr/bin/env bash
# Builds the library and the benchmark, then runs the benchmark under Wine
# and prints its table: nanoseconds per call of each export against its
# floor, the shares of the module-list walk and of the look-ups, and the
# imports (heap allocations among them) of the step calls.
#   tools/bench.sh                 the full run, about 15 seconds
#   tools/bench.sh --short         a few calls of everything
#   tools/bench.sh --scaling [ARGS]
#       the fair race: the reference host, ngspice and gnucap on RL and LC
#       ladders of 10 to 60000 library parts, each writing the same columns
#       to a file, three alternated repeats per size (about 30 minutes): the
#       analysis's time, the whole process's time, the time outside the
#       analysis (start and set-up) and the peak memory of each side, with
#       their spread; ARGS
#       go to bench/scaling.py (--sizes 10,100 --circuits rl --repeats 1 for
#       a quick look). Leaves build/scaling/scaling.csv and scaling.png.
#   tools/bench.sh --steps [ARGS]
#       the reference host's step control against ngspice's: first on
#       circuits whose steps the error sets (bench/step_circuits.py: fast
#       edges, uic, coupled inductors, every library kind without tmax),
#       then on every kind's example and two ladders at three tolerances
#       (bench/step_accuracy.py; about 3 minutes); ARGS go to the second
#       (e.g. --repeats 1 simple_inductor).
#   tools/bench.sh --native [--short]
#       the same cases natively on the core with Google Benchmark, built
#       with clang in build-native/bench (a few minutes)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${WEXLON_BUILD:-$root/build}"
if [ "${1:-}" = --native ]; then
  shift
  "$root/tools/install-packages.sh" clang-14 cmake ninja-build python3 googletest libbenchmark-dev
  dir="$root/build-native/bench"
  CXX=clang++-14 cmake -S "$root/native" -B "$dir" -G Ninja -DWX_SANITIZER=none \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$dir" -j "${BENCH_JOBS:-8}" --target wexlon_native_bench >/dev/null
  exec "$dir/bench/wexlon_native_bench" "$@"
fi
if [ ! -f "$build/build.ninja" ]; then
  WEXLON_BUILD="$build" "$root/tools/build.sh"
fi
targets=(wexlon_bench Wexlon valconv partmgr)
[ "${1:-}" = --scaling ] && targets+=(wexlon_scaling)
[ "${1:-}" = --steps ] && targets+=(wexlon_sim)
cmake --build "$build" -j "${BENCH_JOBS:-8}" --target "${targets[@]}" >/dev/null
"$root/tools/wine-prefix.sh" start "$build" >/dev/null
if [ "${1:-}" = --steps ]; then
  shift
  command -v ngspice >/dev/null || { echo "ngspice is missing: apt-get install ngspice"; exit 1; }
  python3 "$root/bench/step_circuits.py" --sim "$build/bin/wexlon_sim.exe" \
    --wine-run "$root/tools/wine-run.sh" --work "$build/step_circuits"
  exec python3 "$root/bench/step_accuracy.py" --sim "$build/bin/wexlon_sim.exe" \
    --wine-run "$root/tools/wine-run.sh" --work "$build/step_accuracy" "$@"
fi
if [ "${1:-}" = --scaling ]; then
  shift
  "$root/tools/install-packages.sh" ngspice gnucap gnucap-default-plugins0 time
  # The whole process's time is timed with the prefix's wineserver running,
  # as simulate.sh keeps it for a user: the peers' runs between two host runs
  # may last minutes, longer than wine-prefix.sh's server waits (a start
  # without it costs 0.4 to 0.6 s more), so this one waits 20 minutes.
  export WINEPREFIX="$build/wineprefix"
  /usr/lib/wine/wineserver64 -k </dev/null >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver64 -w </dev/null >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver64 -p 1200 </dev/null >/dev/null 2>&1 || true
  exec python3 "$root/bench/scaling.py" --scaling "$build/bin/wexlon_scaling.exe" \
    --wine-run "$root/tools/wine-run.sh" --work "$build/scaling" "$@"
fi
WEXLON_BUILD="$build" exec "$root/tools/wine-run.sh" "$build/bin/wexlon_bench.exe" "$@"
