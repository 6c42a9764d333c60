#!/usr/bin/env bash
# Builds Wexlon.dll and runs the demo host under Wine.
#   ./demo.sh [language]    language: primary language number (9 English, 12 French, ...)
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
source "$root/tools/build.sh"
"$root/tools/wine-prefix.sh" start "$build" >/dev/null
status=0
WEXLON_BUILD="$build" "$root/tools/wine-run.sh" "$build/bin/wexlon_demo.exe" "$@" || status=$?
"$root/tools/wine-prefix.sh" stop "$build"
exit $status
