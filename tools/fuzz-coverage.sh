#!/usr/bin/env bash
# Measures what the fuzz corpora reach in the core (frame, catalogue,
# parameters, model) with clang's source-based coverage:
#   tools/fuzz-coverage.sh [CORPUS_ROOT]
# runs every target once over each input of fuzz/corpus/<target> (and of
# CORPUS_ROOT/<target> when given, e.g. build-native/asan/fuzz/long after
# tools/fuzz.sh), merges the profiles and prints llvm-cov's line and branch
# figures per file and in total. Builds build-native/coverage first.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
extra="${1:-}"
"$root/tools/install-packages.sh" clang-14 libclang-rt-14-dev llvm-14 cmake ninja-build python3 googletest
dir="$root/build-native/coverage"
CXX=clang++-14 cmake -S "$root/native" -B "$dir" -G Ninja -DWX_SANITIZER=coverage >/dev/null
jobs="$(nproc)"
[ "$jobs" -gt 4 ] && jobs=4
cmake --build "$dir" -j "$jobs" >/dev/null
profiles="$dir/profiles"
rm -rf "$profiles" && mkdir -p "$profiles"
binaries=()
for source in "$root"/fuzz/fuzz_*.cpp; do
  target="$(basename "$source" .cpp)"
  name="${target#fuzz_}"
  inputs=("$root/fuzz/corpus/$name")
  [ -n "$extra" ] && [ -d "$extra/$name" ] && inputs+=("$extra/$name")
  existing=()
  for d in "${inputs[@]}"; do [ -d "$d" ] && existing+=("$d"); done
  binaries+=("$dir/fuzz/$target")
  [ ${#existing[@]} -eq 0 ] && continue
  LLVM_PROFILE_FILE="$profiles/$name.profraw" "$dir/fuzz/$target" -runs=0 "${existing[@]}" \
    >"$profiles/$name.log" 2>&1
done
llvm-profdata-14 merge -sparse "$profiles"/*.profraw -o "$profiles/merged.profdata"
objects=()
for b in "${binaries[@]:1}"; do objects+=(-object "$b"); done
llvm-cov-14 report "${binaries[0]}" "${objects[@]}" -instr-profile="$profiles/merged.profdata" \
  "$root/frame" "$root/catalogue" "$root/parameters" "$root/model"
