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
# A freshly booted prefix now and then fails to start a program at all (status 1, no output:
# not even the test framework's first line). Listing the tests runs none of them and is retried
# on any failure, which would otherwise end the whole ctest run before a test ran. A test is
# started again only when it printed nothing at all, saying so; a test that ran and failed, or
# that fails to start three times, fails.
case " $* " in
  *" --gtest_list_tests "*)
    for attempt in 1 2 3; do
      output=$("$wine" "$@") && { printf '%s\n' "$output"; exit 0; }
      sleep 1
    done
    exit 1
    ;;
esac
for attempt in 1 2 3; do
  output=$("$wine" "$@" 2>&1)
  status=$?
  if [ "$status" -eq 0 ] || [ -n "$output" ] || [ "$attempt" -eq 3 ]; then
    [ -n "$output" ] && printf '%s\n' "$output"
    exit "$status"
  fi
  echo "wine-run.sh: the program did not start (status $status, no output); starting it again" >&2
  sleep 1
done
