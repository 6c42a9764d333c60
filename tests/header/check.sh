#!/usr/bin/env bash
# Compiles header_use.c (syntax only) as C99, C11 and C17 and as C++11 to
# C++20 with the mingw-w64 compilers, then under MSVC's layout rules with
# clang-14 for x86_64-pc-windows-msvc.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
include="$here/../../include"
src="$here/header_use.c"
strict=(-Wall -Wextra -pedantic -Werror -fsyntax-only -I "$include")
failed=0
check() {
    if "$@" 2>/tmp/wx_header_check.$$; then
        echo "ok:   ${*:1:3}"
    else
        echo "FAIL: $*"; cat /tmp/wx_header_check.$$; failed=1
    fi
}
for std in c99 c11 c17; do
    check x86_64-w64-mingw32-gcc-posix -std=$std "${strict[@]}" "$src"
done
for std in c++11 c++14 c++17 c++20; do
    check x86_64-w64-mingw32-g++-posix -std=$std "${strict[@]}" -DWEXLON_WCHAR_TEXT -x c++ "$src"
done
for std in c99 c11 c17; do
    check clang-14 --target=x86_64-pc-windows-msvc -std=$std "${strict[@]}" "$src"
done
check clang-14 --target=x86_64-pc-windows-msvc -std=c++14 "${strict[@]}" -DWEXLON_WCHAR_TEXT -x c++ "$src"
check clang-14 --target=x86_64-pc-windows-msvc -std=c++20 "${strict[@]}" -DWEXLON_WCHAR_TEXT -x c++ "$src"
rm -f /tmp/wx_header_check.$$
exit $failed
