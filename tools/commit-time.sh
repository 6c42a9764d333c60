#!/usr/bin/env bash
# The time of the source tree's commit, for reproducible builds.
#   tools/commit-time.sh SOURCE_DIR -- COMMAND...  runs COMMAND (the DLL's
#       link) with SOURCE_DATE_EPOCH set, so that the PE time stamp is the
#       same in every build of that commit;
#   tools/commit-time.sh SOURCE_DIR --stamp FILE  writes the time into FILE
#       when it changed, so that a new commit relinks the DLL.
# A SOURCE_DATE_EPOCH already set wins; outside a git clone without one the
# time is 0.
set -euo pipefail
src="$1"; shift
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$src" log -1 --format=%ct 2>/dev/null || echo 0)"
fi
export SOURCE_DATE_EPOCH
if [ "$1" = "--stamp" ]; then
  [ "$(cat "$2" 2>/dev/null || true)" = "$SOURCE_DATE_EPOCH" ] || echo "$SOURCE_DATE_EPOCH" > "$2"
  exit 0
fi
[ "$1" = "--" ] && shift
exec "$@"
