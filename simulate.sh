#!/usr/bin/env bash
# Builds Wexlon.dll and the reference host, and simulates a circuit through
# the library under Wine: the built-in example without a netlist.
#   ./simulate.sh [--trace] [--language N] [NETLIST]
exec "$(cd "$(dirname "$0")" && pwd)/host/reference/simulate.sh" "$@"
