#!/usr/bin/env bash
# Runs every fuzz target (or those named) for a chosen time each, from the
# repository's seed corpus, and prints what each reached:
#   tools/fuzz.sh [SECONDS] [TARGET...]      e.g. tools/fuzz.sh 300 ctlvalcompo
# Builds the native tree first (native/run.sh configure step). New inputs go
# to build-native/asan/fuzz/long/<target>, never into the repository; a
# finding stops its target and leaves the input as crash-* in that folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
build="$root/build-native/asan"
"$root/native/run.sh" build-only
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/fuzz/fuzz_*.cpp; do t="$(basename "$f" .cpp)"; targets+=("${t#fuzz_}"); done
fi
status=0
printf '%-16s %12s %10s %8s %8s  %s\n' target runs runs/s cov ft result
for name in "${targets[@]}"; do
  work="$build/fuzz/long/$name"
  mkdir -p "$work"
  cp -n "$root/fuzz/corpus/$name"/* "$work"/ 2>/dev/null || true
  log="$work.log"
  if (cd "$work/.." && ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
      UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="$work/" "$work" >"$log" 2>&1); then
    result=clean
  else
    result="FINDING (see $log)"
    status=1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+' || echo 0)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+' || echo 0)
  printf '%-16s %12s %10s %8s %8s  %s\n' "$name" "$runs" "$rate" "$cov" "$ft" "$result"
done
exit $status
