#!/usr/bin/env bash
# Configures, builds and runs the native build of the core: the native suite
# and the fuzz targets' short runs under ASan and UBSan (build-native/asan),
# the concurrency suite under TSan (build-native/tsan). With "build-only" it
# builds the ASan tree and stops.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# clang and its sanitizer and fuzzer runtimes (Debian 12).
packages=(clang-14 libclang-rt-14-dev cmake ninja-build python3 googletest libeigen3-dev)
"$root/tools/install-packages.sh" "${packages[@]}"

jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8
flavours=(address thread)
[ "${1:-}" = build-only ] && flavours=(address)
for sanitizer in "${flavours[@]}"; do
  dir="$root/build-native/$([ "$sanitizer" = address ] && echo asan || echo tsan)"
  CXX=clang++-14 cmake -S "$root/native" -B "$dir" -G Ninja -DWX_SANITIZER="$sanitizer" >/dev/null
  cmake --build "$dir" -j "$jobs"
  [ "${1:-}" = build-only ] && exit 0
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
done
