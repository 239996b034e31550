#!/usr/bin/env bash
# Builds rc for 64-bit Windows with mingw-w64 and runs the Windows build's tests under Wine.
# On a fresh Debian machine it first installs what is missing. The build folder is the first
# argument (default build-windows); further arguments go to cmake. RC_WINDOWS_CTEST_ARGS adds
# arguments to ctest, for example RC_WINDOWS_CTEST_ARGS="-E e2e" to leave out a suite.
#
# Every run starts a fresh Wine prefix in the build folder, so no state of an earlier run (or of
# the user's own ~/.wine) leaks into the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-windows}
shift || true

started=$(date +%s)
phase_started=$started
phase() {
  local now
  now=$(date +%s)
  echo "-- $1 took $((now - phase_started)) s"
  phase_started=$now
}

# No 32-bit Wine is needed: everything is built for x86-64.
bash tools/install-packages.sh cmake ninja-build g++-mingw-w64-x86-64-posix googletest wine wine64 nlohmann-json3-dev
phase "installing"

# The texture converter decodes PNG, JPEG and TIFF through the Windows Imaging Component there
# (Debian ships no Windows build of their libraries); the example textures are not generated.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DRC_WERROR=ON "$@" >/dev/null
build_dir=$(cd "$build_dir" && pwd)
build_status=0
# Whatever fails to build still leaves the rest to test; ctest reports it as not built.
ninja -C "$build_dir" -k 0 || build_status=$?
phase "building"

wine_bin=/usr/lib/wine
[ -x "$wine_bin/wine64" ] || wine_bin=$(dirname "$(command -v wine64 || command -v wine)")
wine="$wine_bin/wine64"
[ -x "$wine" ] || wine="$wine_bin/wine"
wineserver="$wine_bin/wineserver"
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

export WINEPREFIX="$build_dir/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask for a download.
# No debugger either: it would wait for nobody after a crash left to the system.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"

# One persistent server for the whole test run, so each test program starts in milliseconds
# instead of starting its own server. It is ended on every way out.
stop_wineserver() { "$wineserver" -k >/dev/null 2>&1 || true; }
trap stop_wineserver EXIT
"$wineserver" -p </dev/null >/dev/null 2>&1
"$wine" wineboot -i </dev/null >/dev/null 2>&1
# Windows without a display: the null graphics driver lets programs create (hidden) windows.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
# The desktop process started by the boot keeps the driver it started with: start afresh.
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w >/dev/null 2>&1 || true
"$wineserver" -p </dev/null >/dev/null 2>&1
"$wine" wineboot </dev/null >/dev/null 2>&1
phase "starting Wine"

test_status=0
# shellcheck disable=SC2086 # the extra arguments are meant to be split
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" ${RC_WINDOWS_CTEST_ARGS:-} \
  </dev/null || test_status=$?
phase "testing"
echo "-- all took $(($(date +%s) - started)) s"

[ "$build_status" -eq 0 ] || { echo "The Windows build failed (status $build_status)." >&2; exit 1; }
exit "$test_status"
