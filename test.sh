#!/usr/bin/env bash
# Builds everything and runs every test under Wine through CTest.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
source "$root/tools/build.sh"
cd "$build"
ctest --output-on-failure -j "$jobs"
# The core natively under the sanitizers, and the fuzz targets' short runs.
"$root/native/run.sh"
