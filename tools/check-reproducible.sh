#!/usr/bin/env bash
# Builds Wexlon.dll a second time from a copy of the source tree at another
# path, in another build folder, with the release package command, and
# compares it byte for byte with the DLL of the given build tree. Only the
# DLL is built the second time; the package must hold every file.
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
# The second build is the release package's, so that the package command
# is proved too.
WEXLON_PACKAGE_BUILD="$work/build" "$work/copy/tools/package.sh" "$@" >/dev/null
python3 - "$work/build"/wexlon-*-win64.zip "$root/LICENSE" <<'LIST'
import sys, zipfile
package = zipfile.ZipFile(sys.argv[1])
entries = {n.split("/", 1)[1]: n for n in package.namelist()}
wanted = {"bin/Wexlon.dll", "bin/Wexlon.dll.debug", "include/wexlon.h", "lib/Wexlon.def",
          "lib/libWexlon.dll.a", "lib/Wexlon.lib", "LICENSE", "README.md", "docs/host-guide.md",
          "host/sample/sample_host.c"}
problems = ["missing: " + ", ".join(sorted(wanted - entries.keys()))] if wanted - entries.keys() else []
# The licence in the zip is the repository's, word for word.
if "LICENSE" in entries and package.read(entries["LICENSE"]) != open(sys.argv[2], "rb").read():
    problems.append("LICENSE differs from the repository's")
print("package:", sys.argv[1].rsplit("/", 1)[1], "; ".join(problems) if problems else "complete")
sys.exit(1 if problems else 0)
LIST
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
