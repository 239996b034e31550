#!/usr/bin/env bash
# Builds rc and converts the bundled example assets on all cores, with statistics.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh build
./build/bin/rc build/example-assets/ /p=PC /threads /statistics /targetroot=build/example-output </dev/null
