#!/usr/bin/env bash
# Installs what the build needs on a fresh Debian machine (only what is missing), then
# configures and builds into the folder given (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
shift || true

bash tools/install-packages.sh cmake ninja-build g++ libgtest-dev libtiff-dev libstb-dev libjpeg62-turbo-dev libpng-dev libopenexr-dev \
  nlohmann-json3-dev python3-jsonschema python3-pil libxxhash-dev \
  libcurl4-openssl-dev libssl-dev
# The farm tests: python3, a WebDAV cache on nginx, a one-node Slurm cluster.
bash tools/install-packages.sh python3 nginx curl openssl slurmctld slurmd slurm-client munge

cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
ninja -C "$build_dir"
