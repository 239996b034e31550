#!/usr/bin/env bash
# Clean build (configure + ninja, tests included) of two revisions, side by side and alternating,
# so both see the same machine: bench/build_time.sh <old-rev> [<new-rev> [rounds]].
set -euo pipefail
cd "$(dirname "$0")/.."
old=${1:?old revision}
new=${2:-HEAD}
rounds=${3:-3}
work=$(mktemp -d)
trap 'git worktree remove --force "$work/old" >/dev/null 2>&1 || true; git worktree remove --force "$work/new" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
git worktree add -q --detach "$work/old" "$old"
git worktree add -q --detach "$work/new" "$new"
for round in $(seq "$rounds"); do
  for side in old new; do
    rm -rf "$work/build-$side"
    /usr/bin/time -f "$side ($round): %e s wall, %U s user, %S s system" \
      bash -c "cmake -S '$work/$side' -B '$work/build-$side' -G Ninja >/dev/null && ninja -C '$work/build-$side' >/dev/null"
  done
done
