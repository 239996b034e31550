#!/usr/bin/env bash
# The shared cache against converting, on one tree, side by side in one run (by hand, never as
# a timed test): a tree of example textures (scale 4, 8 copies: 96 files) is converted
#   1. without a cache, into a fresh target root;
#   2. with a cold HTTP cache (converting and storing);
#   3. from a warm HTTP cache (nginx of tools/farm.sh on 127.0.0.1) into a fresh target root;
#   4. from a warm folder cache into a fresh target root.
# Each figure is the median of RC_BENCH_RUNS runs (default 5). The figures go between the
# cache markers of bench/README.md.
#
# Usage: bench/cache.sh [build-folder]   (default: build/; a Release or RelWithDebInfo build)
set -euo pipefail
export LC_ALL=C
BENCH=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$BENCH")
BUILD=$(cd "${1:-$REPO/build}" && pwd)

if [ -z "${RC_CACHE_URL:-}" ]; then
  exec bash "$REPO/tools/farm.sh" --no-slurm bash "${BASH_SOURCE[0]}" "$BUILD"
fi

RUNS=${RC_BENCH_RUNS:-5}
OUT=$(mktemp -d "${TMPDIR:-/tmp}/rc-bench-cache.XXXXXX")
trap 'rm -rf "$OUT"' EXIT
mkdir -p "$OUT/bin"
cp "$BUILD/bin/rc" "$BUILD/bin/ZurozidoVavidareTexture.dll" "$BUILD/bin/rc.ini" "$BUILD/bin/rc_presets.ini" "$OUT/bin/"
"$BUILD/examples/rc_example_assets" --scale=4 "$OUT/base" >/dev/null
mkdir -p "$OUT/src"
for k in 0 1 2 3 4 5 6 7; do cp -r "$OUT/base" "$OUT/src/set$k"; done
files=$(find "$OUT/src" -type f | wc -l)
bytes=$(du -sb "$OUT/src" | cut -f1)
cd "$OUT"

# Seconds of one run of rc with the arguments given, into a fresh target root.
run_once() {
  rm -rf "$OUT/target"
  local start end
  start=$(date +%s.%N)
  # The whole console (not the example's brief one): the hits are counted in it.
  ./bin/rc src/ /p=PC /threads /targetroot=target /brief=0 "$@" </dev/null >"$OUT/last.log"
  end=$(date +%s.%N)
  printf '%.3f\n' "$(echo "$end - $start" | bc)"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
measure() {  # label, then rc arguments; prints "label median"
  local label=$1; shift
  local times=()
  for _ in $(seq "$RUNS"); do times+=("$(run_once "$@")"); done
  printf '%s\n' "${times[@]}" | median
}
cold_http() {  # each run against a cache prefix of its own, so every run is cold
  local times=()
  for i in $(seq "$RUNS"); do times+=("$(run_once "/cache=$RC_CACHE_URL/cold$i")"); done
  printf '%s\n' "${times[@]}" | median
}

plain=$(measure plain)
cold=$(cold_http)
run_once "/cache=$RC_CACHE_URL/warm" >/dev/null
warm=$(measure warm "/cache=$RC_CACHE_URL/warm")
hits=$(grep -c ": from cache" "$OUT/last.log" || true)
run_once "/cache=$OUT/folder-cache" >/dev/null
folder=$(measure folder "/cache=$OUT/folder-cache")
folder_hits=$(grep -c ": from cache" "$OUT/last.log" || true)

ratio() { printf '%.2f' "$(echo "scale=4; $1 / $2" | bc)"; }
commit=$(git -C "$REPO" rev-parse --short HEAD)
results=$(cat <<TEXT
## Results: cache

- Date: $(date -u '+%Y-%m-%d %H:%M UTC'); commit $commit; \`nproc\` = $(nproc); load average $(cut -d' ' -f1-3 /proc/loadavg)
- Tree: $files textures ($((bytes / 1024)) KB of sources), \`/threads\` (all cores), median of $RUNS runs, fresh target root each run
- Made by: \`bench/cache.sh $(basename "$BUILD")\`

| run | seconds | against converting |
|---|---|---|
| converting, no cache | $plain | 1.0 |
| cold HTTP cache (convert and store) | $cold | $(ratio "$cold" "$plain") |
| warm HTTP cache (nginx, 127.0.0.1), $hits of $files from cache | $warm | $(ratio "$warm" "$plain") |
| warm folder cache, $folder_hits of $files from cache | $folder | $(ratio "$folder" "$plain") |
TEXT
)
echo "$results"
README=$BENCH/README.md
python3 - "$README" "$results" <<'PY'
import sys
path, results = sys.argv[1], sys.argv[2]
text = open(path).read()
begin, end = "<!-- cache-results:begin (written by bench/cache.sh) -->", "<!-- cache-results:end -->"
if begin in text:
    head, rest = text.split(begin, 1)
    text = head + begin + "\n" + results + "\n" + end + rest.split(end, 1)[1]
else:
    text = text.rstrip("\n") + "\n\n" + begin + "\n" + results + "\n" + end + "\n"
open(path, "w").write(text)
PY
