#!/usr/bin/env bash
# Builds Wexlon.dll a second time from a copy of the source tree at another
# path, in another build folder, and compares it byte for byte with the DLL
# of the given build tree. Only the DLL is built the second time.
# Usage: tools/check-reproducible.sh BUILD_DIR [CMAKE_OPTION...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"; shift
first="$build/bin/Wexlon.dll"
work="$build/reproducible"
rm -rf "$work"
mkdir -p "$work/copy"
# The working tree as it stands (uncommitted changes included), without
# build trees and git's own files.
tar -C "$root" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work/copy" -xf -
# The copy is no git clone: it gets the commit time the first build used.
export SOURCE_DATE_EPOCH="$(cat "$build/commit_time")"
cmake -S "$work/copy" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$work/copy/cmake/mingw-w64.cmake" -DBUILD_TESTING=OFF "$@" >/dev/null
cmake --build "$work/build" --target Wexlon -j "$(nproc)" >/dev/null
a="$(sha256sum < "$first" | cut -d' ' -f1)"
b="$(sha256sum < "$work/build/bin/Wexlon.dll" | cut -d' ' -f1)"
echo "first build:  $a  $first"
echo "second build: $b  $work/build/bin/Wexlon.dll"
if [ "$a" != "$b" ]; then
  echo "FAIL: the two builds of Wexlon.dll differ"
  cmp -l "$first" "$work/build/bin/Wexlon.dll" | head -5 || true
  exit 1
fi
rm -rf "$work"
echo "ok: byte-identical"
