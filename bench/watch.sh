#!/usr/bin/env bash
# The watch mode measured (bench/watch.py): bench/watch.sh [build-folder].
# RC_BENCH_SAVES (100), RC_BENCH_IDLE (60 s) and RC_BENCH_ROUNDS (100) size it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
# Debian has no watchexec: the rerun way is inotifywait's loop.
bash tools/install-packages.sh inotify-tools python3-pil >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 bench/watch.py "$build" "$work"
