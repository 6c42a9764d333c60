#!/usr/bin/env bash
# The import libraries, made from include/Wexlon.def as the release package
# makes them, link a host that calls the exports directly: libWexlon.dll.a
# with mingw-w64's gcc, Wexlon.lib with clang-cl and lld-link (standing in
# for MSVC's cl and link, whose options they take). Both hosts then run
# under Wine beside the built Wexlon.dll.
# Usage: tests/linking/check.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
build="$(cd "$1" && pwd)"
work="$build/linking"
rm -rf "$work"
mkdir -p "$work/lib"
cp "$root/include/Wexlon.def" "$work/lib/"
cp "$build/bin/Wexlon.dll" "$work/"
(
  cd "$work/lib"
  x86_64-w64-mingw32-dlltool -d Wexlon.def -D Wexlon.dll -l libWexlon.dll.a
  llvm-dlltool-14 -m i386:x86-64 -d Wexlon.def -D Wexlon.dll -l Wexlon.lib
)
cd "$work"
failed=0
run() {
  if WEXLON_BUILD="$build" "$root/tools/wine-run.sh" "$1"; then
    echo "ok:   $2"
  else
    echo "FAIL: $2 (exit $?)"; failed=1
  fi
}
# mingw-w64: the import library by -L and -l.
x86_64-w64-mingw32-gcc -std=c11 -Wall -Wextra -pedantic -Werror -I "$root/include" \
  "$here/import_host.c" -L lib -lWexlon -o mingw_host.exe
run ./mingw_host.exe "gcc ... -L lib -lWexlon"
# MSVC's command line: cl /I include host.c lib\Wexlon.lib, compiling and
# linking in two steps here.
clang-cl-14 /nologo /W4 /WX /c /I "$root/include" /Fomsvc_host.obj -- "$here/import_host.c"
lld-link-14 /nologo /entry:wx_import_host_entry /subsystem:console /nodefaultlib \
  msvc_host.obj lib/Wexlon.lib /out:msvc_host.exe
run ./msvc_host.exe "clang-cl ... lib\\Wexlon.lib, lld-link"
[ "$failed" = 0 ] && rm -rf "$work"
exit $failed
