#!/usr/bin/env bash
# Builds everything and runs every test: the suite in the release-like build, the same suite
# built with AddressSanitizer and UndefinedBehaviorSanitizer (with the decoders' libraries as the
# release build uses them), and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh build -DRC_WERROR=ON
ctest --test-dir build --output-on-failure -j "$(nproc)" </dev/null
bash tools/setup.sh build-sanitize -DRC_SANITIZE=ON -DRC_WERROR=ON
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)" </dev/null
bash tools/fuzz.sh 20 </dev/null
bash tools/fuzz-host.sh 20 </dev/null
