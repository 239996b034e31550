#!/usr/bin/env bash
# An uneven tree as an 8-task Slurm array against one process of 8 threads, side by side in one
# run (by hand, never as a timed test), on the one-node cluster of tools/farm.sh. See README.md.
#
# Usage: bench/farm/run.sh [build-folder]   (default: build/; a Release or RelWithDebInfo build)
# Run it alone on the machine: flock /tmp/rc-bench.lock bench/farm/run.sh
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$HERE/../.." && pwd)
BUILD=$(cd "${1:-$REPO/build}" && pwd)
if [ -z "${RC_FARM_DIR:-}" ]; then
  exec bash "$REPO/tools/farm.sh" python3 "$HERE/farm_bench.py" "$BUILD" "$HERE/README.md"
fi
exec python3 "$HERE/farm_bench.py" "$BUILD" "$HERE/README.md"
