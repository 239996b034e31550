#!/usr/bin/env bash
# Benchmarks of the build record, run by hand (never as a timed test):
#   1. the no-op pass over 100,000 up-to-date files, with the record off and on, side by side
#      (interleaved runs of one tree, each with its own target root);
#   2. loading a record of 1,000,000 entries (bench/record/RecordLoad.cpp).
# The numbers go between the record markers of bench/README.md; the rest of it is left alone.
#
# Usage: bench/record.sh [build-folder]
#   build-folder  a Release build holding bin/rc, testplugins/ and bench/rc_record_bench
#                 (default: build/ at the top); nothing is built here.
# Settings (environment): RC_BENCH_RUNS (timed runs per figure, default 7), RC_BENCH_KEEP=1
# keeps the trees in bench/out/record/.
set -Eeuo pipefail
export LC_ALL=C
trap 'echo "record.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

BENCH=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$BENCH")
OUT=$BENCH/out/record
README=$BENCH/README.md
BUILD=$(cd "${1:-$REPO/build}" && pwd)
RUNS=${RC_BENCH_RUNS:-7}
PLUGIN=ZurozidoVavidareTestA.dll
FILES=100000

fail() { echo "record.sh: $*" >&2; exit 1; }
note() { echo "== $*" >&2; }
[[ -x $BUILD/bin/rc && -f $BUILD/testplugins/$PLUGIN && -x $BUILD/bench/rc_record_bench ]] ||
  fail "$BUILD lacks bin/rc, testplugins/$PLUGIN or bench/rc_record_bench"

now_us() { local t=$EPOCHREALTIME; echo $(( ${t%.*} * 1000000 + 10#${t#*.} )); }
# Median, minimum and maximum of the samples (microseconds) in milliseconds.
summary() {
  printf '%s\n' "$@" | sort -n | awk '
    { v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%.1f %.1f %.1f\n", m / 1000, v[1] / 1000, v[NR] / 1000 }'
}
wait_next_second() {
  local second=${EPOCHREALTIME%.*}
  while [[ ${EPOCHREALTIME%.*} == "$second" ]]; do sleep 0.05; done
  sleep 0.1
}

note "setting up $OUT"
rm -rf "$OUT"
mkdir -p "$OUT/exe" "$OUT/logs"
cd "$OUT"
cp "$BUILD/bin/rc" "$BUILD/testplugins/$PLUGIN" exe/
: > exe/presets.ini
printf '[Common]\npresetcfg=presets.ini\n' > exe/rc.ini
printf '[TestA]\nkeys=file,overwriteextension,overwritefilename,ext_tst\n' > exe/testplugin.ini
export RC_TEST_PLUGIN_INI=$OUT/exe/testplugin.ini
LOAD_BEFORE=$(cut -d ' ' -f 1-3 /proc/loadavg)
DATE=$(date -u '+%Y-%m-%d %H:%M UTC')
COMMIT=$(git -C "$REPO" rev-parse --short HEAD 2>/dev/null || echo unknown)

note "making $FILES files in 1000 folders"
for ((d = 0; d < 1000; ++d)); do
  printf -v folder 'src/d%03d' "$d"
  mkdir -p "$folder"
  (cd "$folder" && touch f{00..99}.tst)
done

PLAIN=(exe/rc src /p=PC /targetroot=plain_out)
RECORD=(exe/rc src /p=PC /targetroot=record_out /record=1)
note "first passes"
wait_next_second
"${PLAIN[@]}" > logs/plain_first.txt
"${RECORD[@]}" > logs/record_first.txt
wait_next_second
"${PLAIN[@]}" > logs/plain_noop.txt
"${RECORD[@]}" > logs/record_noop.txt
for log in plain_noop record_noop; do
  skipped=$(grep -c 'Skipping .*: File is up to date' "logs/$log.txt" || true)
  ((skipped == FILES)) || fail "$log skipped $skipped files, not $FILES (see $OUT/logs/$log.txt)"
done
RECORD_BYTES=$(stat -c %s record_out/rc_record.bin)

note "timing $RUNS interleaved no-op passes of each"
plain=() record=()
for ((i = 0; i < RUNS; ++i)); do
  start=$(now_us); "${PLAIN[@]}" > /dev/null; end=$(now_us); plain+=($((end - start)))
  start=$(now_us); "${RECORD[@]}" > /dev/null; end=$(now_us); record+=($((end - start)))
done
read -r P_MED P_MIN P_MAX < <(summary "${plain[@]}")
read -r R_MED R_MIN R_MAX < <(summary "${record[@]}")
RATIO=$(awk -v a="$R_MED" -v b="$P_MED" 'BEGIN { printf "%.2f", a / b }')
VERDICT=$(awk -v r="$RATIO" 'BEGIN { print (r <= 1.3) ? "met" : "not met" }')

note "loading a record of 1,000,000 entries"
"$BUILD/bench/rc_record_bench" "$OUT/load.bin" 1000000 "$RUNS" > logs/load.txt
value() { awk -v k="$1" '$1 == k { print $2 }' logs/load.txt; }
L_MED=$(value load_median_ms); L_MIN=$(value load_min_ms); L_MAX=$(value load_max_ms)
L_BYTES=$(value bytes); L_FIND=$(value find_all_median_ms)
L_VERDICT=$(awk -v t="$L_MED" 'BEGIN { print (t < 1000) ? "met" : "not met" }')
LOAD_AFTER=$(cut -d ' ' -f 1-3 /proc/loadavg)

{
  echo "<!-- record:begin (written by bench/record.sh; edit outside these markers) -->"
  echo "## Results: the build record"
  echo
  echo "- Date: $DATE; commit $COMMIT; build \`$(basename "$BUILD")\`; $RUNS timed runs per figure"
  echo "- Load average before / after: $LOAD_BEFORE / $LOAD_AFTER (the machine is shared; figures are noisy)"
  echo
  echo "### No-op pass, $FILES files in 1,000 folders (test converter), record off and on"
  echo
  echo "| what | command | median ms | min–max ms |"
  echo "|---|---|---:|---:|"
  echo "| record off (timestamps) | \`${PLAIN[*]} > /dev/null\` | $P_MED | $P_MIN–$P_MAX |"
  echo "| record on | \`${RECORD[*]} > /dev/null\` | $R_MED | $R_MIN–$R_MAX |"
  echo
  echo "- Ratio on / off: **$RATIO** (goal at most 1.3: $VERDICT). Runs alternate, one of each per round."
  echo "- The record of this tree: $RECORD_BYTES bytes. Both passes print $FILES \"Skipping\" lines."
  echo
  echo "### Loading a record of 1,000,000 entries"
  echo
  echo "| what | median ms | min–max ms |"
  echo "|---|---:|---:|"
  echo "| \`BuildRecord::Load\` ($L_BYTES bytes, page cache warm) | $L_MED | $L_MIN–$L_MAX |"
  echo "| then \`Find\` of every entry (decoded) | $L_FIND | |"
  echo
  echo "- Goal under 1,000 ms: $L_VERDICT. Entries are shaped like a texture tree's: absolute paths, six"
  echo "  keys read, a preset section, one dependency (\`bench/record/RecordLoad.cpp\`)."
  echo "<!-- record:end -->"
} > logs/section.md

if grep -q '<!-- record:begin' "$README"; then
  awk -v section="$OUT/logs/section.md" '
    /<!-- record:begin/ { while ((getline line < section) > 0) print line; skip = 1; next }
    /<!-- record:end -->/ { skip = 0; next }
    !skip { print }' "$README" > "$README.new"
else
  { cat "$README"; echo; cat logs/section.md; } > "$README.new"
fi
mv "$README.new" "$README"
cat logs/section.md
cd "$BENCH"
[[ ${RC_BENCH_KEEP:-0} == 1 ]] || rm -rf "$OUT"
