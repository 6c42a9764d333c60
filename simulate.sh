#!/usr/bin/env bash
# Builds Wexlon.dll and the reference host when needed, and simulates a circuit through
# the library under Wine: the built-in example without a netlist.
#   ./simulate.sh [wexlon_sim's options] [NETLIST]   (--help lists them)
exec "$(cd "$(dirname "$0")" && pwd)/host/reference/simulate.sh" "$@"
