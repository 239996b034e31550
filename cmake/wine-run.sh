#!/bin/sh
# Runs one Windows test program under Wine: wine-run.sh PREFIX WINE PROGRAM [ARGUMENTS...]
# The tests use the build folder's own prefix, quiet unless WINEDEBUG says otherwise, and:
# - no Wine debugger: a crash left to the system would start it, and it waits for nobody;
# - a DBGHELP.DLL beside a program wins over Wine's own, as on Windows, where a library loaded
#   by its full path is that very file.
prefix=$1
wine=$2
shift 2
export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="winedbg.exe=d;dbghelp=n,b${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
exec "$wine" "$@"
