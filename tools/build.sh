#!/usr/bin/env bash
# Installs what the build needs (Debian 12 packages), then configures and
# builds the library, its siblings, the hosts and the tests into build/.
# Sourced by demo.sh and test.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${WEXLON_BUILD:-$root/build}"

packages=(cmake ninja-build python3 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
          g++-mingw-w64-x86-64-win32 clang-14 clang-tools-14 lld-14 llvm-14
          binutils-mingw-w64-x86-64 mingw-w64-tools wine64 googletest
          libeigen3-dev ngspice gnucap gnucap-default-plugins0 gnuplot-nox parallel)
"$root/tools/install-packages.sh" "${packages[@]}"

jobs="$(nproc)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >/dev/null
cmake --build "$build" -j "$jobs"
