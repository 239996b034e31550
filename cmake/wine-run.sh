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
# Listing the tests of a program runs none of them; a freshly booted prefix now and then fails
# to start a program at all (status 1, no output), which would end the whole ctest run before a
# test ran. Listing is retried; a test itself is never.
case " $* " in
  *" --gtest_list_tests "*)
    for attempt in 1 2 3; do
      output=$("$wine" "$@") && { printf '%s\n' "$output"; exit 0; }
      sleep 1
    done
    exit 1
    ;;
esac
exec "$wine" "$@"
