#!/usr/bin/env bash
# Builds the project, runs the reference host under Wine on a netlist (the
# built-in example without one) and plots the result with gnuplot.
#   host/reference/simulate.sh [--trace] [--language N] [NETLIST]
# Leaves build/sim/NAME.csv, NAME.gp and NAME.png (NAME: the netlist's name
# without its extension, "default" for the built-in example).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/tools/build.sh" >/dev/null
name=default
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --language|-o) i=$((i + 1)) ;;
    -*) ;;
    *) name="$(basename "${args[i]%.*}")" ;;
  esac
done
out="$build/sim"
mkdir -p "$out"
"$root/tools/wine-prefix.sh" start "$build" >/dev/null
status=0
WEXLON_BUILD="$build" "$root/tools/wine-run.sh" "$build/bin/wexlon_sim.exe" -o "$out/$name" "$@" \
  || status=$?
"$root/tools/wine-prefix.sh" stop "$build"
if [ $status -eq 0 ]; then
  (cd "$out" && gnuplot "$name.gp")
  echo "plot: $out/$name.png"
fi
exit $status
