#!/usr/bin/env bash
# Makes the release package build-package/wexlon-<version>-win64.zip:
#   bin/Wexlon.dll          stripped, with a debug link to Wexlon.dll.debug
#   bin/Wexlon.dll.debug    its debug information
#   include/wexlon.h        the public header
#   lib/Wexlon.def          the module-definition file
#   lib/libWexlon.dll.a     import library for mingw-w64
#   lib/Wexlon.lib          import library for MSVC and clang-cl
#   LICENSE                 the MIT licence the project ships under
#   README.md, docs/        the README and the host developer's pages
#   host/sample/            the plain-C sample host the guide quotes
# valconv.dll and partmgr.dll are not in it: they are the host's own modules,
# of which this project builds only stand-ins for its tests.
# Two runs on the same commit, in any clone and at any time, give the same
# bytes: the time stamps are the commit's (SOURCE_DATE_EPOCH, when set, wins).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${WEXLON_PACKAGE_BUILD:-$root/build-package}"

packages=(cmake ninja-build python3 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
          g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 mingw-w64-tools llvm-14
          libeigen3-dev)
"$root/tools/install-packages.sh" "${packages[@]}"

SOURCE_DATE_EPOCH="$("$root/tools/commit-time.sh" "$root" -- printenv SOURCE_DATE_EPOCH)"
export SOURCE_DATE_EPOCH

cmake -S "$root" -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DBUILD_TESTING=OFF "$@" >/dev/null
cmake --build "$out" --target Wexlon -j "$(nproc)" >/dev/null

version="$(sed -n 's/^project(Wexlon VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
name="wexlon-$version-win64"
stage="$out/stage/$name"
rm -rf "$out/stage"
mkdir -p "$stage/bin" "$stage/include" "$stage/lib" "$stage/docs/images" "$stage/host/sample"

# The build strips the DLL and writes its debug information beside it.
cp "$out/bin/Wexlon.dll" "$out/bin/Wexlon.dll.debug" "$stage/bin/"
cp "$root/include/wexlon.h" "$stage/include/"
cp "$root/include/Wexlon.def" "$stage/lib/"
(
  # dlltool names its symbols after the output path: give it only the name.
  cd "$stage/lib"
  x86_64-w64-mingw32-dlltool --deterministic-libraries -d Wexlon.def -D Wexlon.dll \
    -l libWexlon.dll.a
  llvm-dlltool -m i386:x86-64 -d Wexlon.def -D Wexlon.dll -l Wexlon.lib
)
cp "$root/LICENSE" "$root/README.md" "$stage/"
cp "$root"/docs/*.md "$stage/docs/"
cp "$root"/docs/images/*.png "$stage/docs/images/"
cp "$root/host/sample/sample_host.c" "$stage/host/sample/"

python3 "$root/tools/make_zip.py" "$stage" "$out/$name.zip" "$SOURCE_DATE_EPOCH"
rm -rf "$out/stage"
echo "package: $out/$name.zip"
sha256sum "$out/$name.zip" "$out/bin/Wexlon.dll"
