#!/usr/bin/env bash
# Benchmarks of the build record, run by hand (never as a timed test):
#   1. the no-op pass over 100,000 up-to-date files with the record off and on, on one thread
#      and on every core, side by side (interleaved runs of one tree, each with its own target
#      root), with the system calls per file; with RC_BENCH_BASE=<build folder> also the record
#      pass of that (older) build, so two builds are compared in one run;
#   2. loading a record of 1,000,000 entries (bench/record/RecordLoad.cpp).
# The numbers go between the record markers of bench/README.md; the rest of it is left alone.
#
# Usage: bench/record.sh [build-folder]
#   build-folder  a Release build holding bin/rc, testplugins/ and bench/rc_record_bench
#                 (default: build/ at the top); nothing is built here.
# Settings (environment): RC_BENCH_RUNS (timed runs per figure, default 7), RC_BENCH_BASE (a
# second build's folder) and RC_BENCH_BASE_COMMIT (what it was built from), RC_BENCH_KEEP=1
# keeps the trees in bench/out/record/. On a shared machine, let nothing else time at once.
set -Eeuo pipefail
export LC_ALL=C
trap 'echo "record.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

BENCH=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$BENCH")
OUT=$BENCH/out/record
README=$BENCH/README.md
BUILD=$(cd "${1:-$REPO/build}" && pwd)
RUNS=${RC_BENCH_RUNS:-7}
BASE=${RC_BENCH_BASE:+$(cd "$RC_BENCH_BASE" && pwd)}
PLUGIN=ZurozidoVavidareTestA.dll
FILES=100000
THREADS=$(nproc)

fail() { echo "record.sh: $*" >&2; exit 1; }
note() { echo "== $*" >&2; }
[[ -x $BUILD/bin/rc && -f $BUILD/testplugins/$PLUGIN && -x $BUILD/bench/rc_record_bench ]] ||
  fail "$BUILD lacks bin/rc, testplugins/$PLUGIN or bench/rc_record_bench"
[[ -z $BASE || ( -x $BASE/bin/rc && -f $BASE/testplugins/$PLUGIN ) ]] ||
  fail "$BASE lacks bin/rc or testplugins/$PLUGIN"
bash "$REPO/tools/install-packages.sh" strace >&2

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
if [[ -n $BASE ]]; then
  mkdir -p base
  cp "$BASE/bin/rc" "$BASE/testplugins/$PLUGIN" exe/presets.ini exe/rc.ini base/
fi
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

# What is timed: name, then the command. Each pass has its own target root (the base build's
# record is its own too), so every one of them finds everything up to date.
NAMES=(plain record plain_threads record_threads)
declare -A COMMAND=(
  [plain]="exe/rc src /p=PC /targetroot=plain_out"
  [record]="exe/rc src /p=PC /targetroot=record_out /record=1"
  [plain_threads]="exe/rc src /p=PC /targetroot=plain_out /threads=$THREADS"
  [record_threads]="exe/rc src /p=PC /targetroot=record_out /record=1 /threads=$THREADS"
)
if [[ -n $BASE ]]; then
  NAMES+=(base_record base_record_threads)
  COMMAND[base_record]="base/rc src /p=PC /targetroot=base_out /record=1"
  COMMAND[base_record_threads]="base/rc src /p=PC /targetroot=base_out /record=1 /threads=$THREADS"
fi
note "first passes"
wait_next_second
for name in plain record base_record; do
  if [[ -v COMMAND[$name] ]]; then ${COMMAND[$name]} > "logs/${name}_first.txt"; fi
done
wait_next_second
for name in "${NAMES[@]}"; do
  ${COMMAND[$name]} > "logs/${name}_noop.txt"
  skipped=$(grep -c 'Skipping .*: File is up to date' "logs/${name}_noop.txt" || true)
  ((skipped == FILES)) || fail "$name skipped $skipped files, not $FILES (see $OUT/logs/${name}_noop.txt)"
done
RECORD_BYTES=$(stat -c %s record_out/rc_record.bin)

note "timing $RUNS interleaved no-op passes of each"
declare -A SAMPLES
for ((i = 0; i < RUNS; ++i)); do
  for name in "${NAMES[@]}"; do
    start=$(now_us); ${COMMAND[$name]} > /dev/null; end=$(now_us)
    SAMPLES[$name]+="$((end - start)) "
  done
done
declare -A MED MIN MAX CALLS
for name in "${NAMES[@]}"; do
  # shellcheck disable=SC2086
  read -r "MED[$name]" "MIN[$name]" "MAX[$name]" < <(summary ${SAMPLES[$name]})
done
ratio() { awk -v a="${MED[$1]}" -v b="${MED[$2]}" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g) ? "met" : "not met" }'; }

note "counting system calls"
for name in "${NAMES[@]}"; do
  strace -f -c -o "logs/${name}_strace.txt" ${COMMAND[$name]} > /dev/null
  CALLS[$name]=$(awk -v files="$FILES" '$NF != "total" && $4 ~ /^[0-9]+$/ { calls += $4 }
    END { printf "%.2f", calls / files }' "logs/${name}_strace.txt")
done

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
  echo "Wall-clock medians of $RUNS rounds, each running every command once in turn; system calls"
  echo "per file from \`strace -f -c\` (every call of the process divided by the files)."
  echo
  echo "| what | command | median ms | min–max ms | calls per file |"
  echo "|---|---|---:|---:|---:|"
  for name in "${NAMES[@]}"; do
    echo "| $name | \`${COMMAND[$name]} > /dev/null\` | ${MED[$name]} | ${MIN[$name]}–${MAX[$name]} | ${CALLS[$name]} |"
  done
  echo
  one=$(ratio record plain); many=$(ratio record_threads plain_threads)
  echo "- Record on / off, one thread: **$one** (goal at most 1.15: $(verdict "$one" 1.15));" \
       "$THREADS threads: **$many** (goal at most 1.15: $(verdict "$many" 1.15))."
  echo "- System calls per file with the record: ${CALLS[record]} on one thread, ${CALLS[record_threads]}" \
       "on $THREADS (goal at most 2.2: $(verdict "${CALLS[record]}" 2.2), $(verdict "${CALLS[record_threads]}" 2.2))."
  if [[ -n $BASE ]]; then
    echo "- The base build (${RC_BENCH_BASE_COMMIT:-its commit not given}): record on / off" \
         "$(ratio base_record plain) on one thread, $(ratio base_record_threads plain_threads) on $THREADS."
  fi
  echo "- The record of this tree: $RECORD_BYTES bytes. Every pass prints $FILES \"Skipping\" lines."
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
