#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh build -DRC_WERROR=ON
ctest --test-dir build --output-on-failure -j "$(nproc)" </dev/null
