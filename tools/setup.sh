#!/usr/bin/env bash
# Installs what the build needs on a fresh Debian machine (only what is missing), then
# configures and builds into the folder given (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
shift || true

bash tools/install-packages.sh cmake ninja-build g++ libgtest-dev libtiff-dev libstb-dev libjpeg62-turbo-dev libpng-dev libopenexr-dev \
  nlohmann-json3-dev python3-jsonschema python3-pil libxxhash-dev \
  libcurl4-openssl-dev libssl-dev libzstd-dev pkg-config
# The mesh converter and its tests: Assimp, tinyobjloader (OBJ), meshoptimizer, Assimp's test
# models, and node for the Khronos glTF validator (npm), installed below into the build folder.
bash tools/install-packages.sh libassimp-dev libtinyobjloader-dev libmeshoptimizer-dev assimp-testmodels
command -v npm >/dev/null 2>&1 || bash tools/install-packages.sh nodejs npm
# The farm tests: python3, a WebDAV cache on nginx, a one-node Slurm cluster.
bash tools/install-packages.sh python3 nginx curl openssl slurmctld slurmd slurm-client munge

validator_version=2.0.0-dev.3.10
if ! grep -qs "\"version\": \"$validator_version\"" "$build_dir/node/node_modules/gltf-validator/package.json"; then
  mkdir -p "$build_dir/node"
  npm install --prefix "$build_dir/node" --no-audit --no-fund --silent "gltf-validator@$validator_version" </dev/null
fi

cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
ninja -C "$build_dir"
