#!/usr/bin/env bash
# Benchmarks of the compile run, run by hand (never as a timed test):
#   1. the no-op pass over 20,000 up-to-date files in 200 folders, against ninja on the same tree;
#   2. thread scaling of 1,000 CPU-bound conversions at 1, 2, 4 threads and the core count;
#   3. peak memory of a no-op pass over 100,000 files.
# The numbers go between the result markers of bench/README.md; the rest of it is left alone.
#
# Usage: bench/run.sh [build-folder] [--profile]
#   build-folder  a Release or RelWithDebInfo build holding bin/rc and testplugins/ (default:
#                 build/ at the top of the repository); nothing is built here.
#   --profile     also record the 20,000-file no-op pass with perf into bench/out/profile.txt.
# Settings (environment): RC_BENCH_RUNS (timed runs per no-op figure, default 7),
# RC_BENCH_SCALE_RUNS (timed runs per thread count, default 5), RC_BENCH_CPU_ITERATIONS (test
# converter work per file, default 2000000), RC_BENCH_KEEP=1 keeps the trees in bench/out/.
set -Eeuo pipefail
export LC_ALL=C
trap 'echo "run.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

BENCH=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$BENCH")
OUT=$BENCH/out
README=$BENCH/README.md

BUILD=""
PROFILE=0
for argument in "$@"; do
  case $argument in
    --profile) PROFILE=1 ;;
    -h|--help) sed -n '2,16p' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) BUILD=$argument ;;
  esac
done
BUILD=${BUILD:-$REPO/build}
RUNS=${RC_BENCH_RUNS:-7}
SCALE_RUNS=${RC_BENCH_SCALE_RUNS:-5}
CPU_ITERATIONS=${RC_BENCH_CPU_ITERATIONS:-2000000}
PLUGIN=ZurozidoVavidareTestA.dll

fail() { echo "run.sh: $*" >&2; exit 1; }
note() { echo "== $*" >&2; }

[[ -d $BUILD ]] || fail "no build folder $BUILD (give it as the first argument)"
BUILD=$(cd "$BUILD" && pwd)
[[ -x $BUILD/bin/rc ]] || fail "$BUILD/bin/rc is missing: ninja -C $BUILD rc rc_test_plugins"
[[ -f $BUILD/testplugins/$PLUGIN ]] || fail "$BUILD/testplugins/$PLUGIN is missing: ninja -C $BUILD rc_test_plugins"
command -v ninja >/dev/null || fail "ninja is missing: apt-get install -y ninja-build"
[[ -x /usr/bin/time ]] || fail "/usr/bin/time is missing: apt-get install -y time"
BUILD_TYPE=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$BUILD/CMakeCache.txt" 2>/dev/null || true)
case $BUILD_TYPE in
  Release|RelWithDebInfo) ;;
  *) echo "run.sh: warning: $BUILD is a '${BUILD_TYPE:-unknown}' build; numbers are meant for Release or RelWithDebInfo" >&2 ;;
esac

# ---------------------------------------------------------------------------------------------
# Timing: wall clock from bash's own clock, so no helper process lands inside a measurement.

now_us() { local t=$EPOCHREALTIME; echo $(( ${t%.*} * 1000000 + 10#${t#*.} )); }

# Runs the command once to warm the caches, then `runs` times; leaves the median, minimum and
# maximum wall time in milliseconds in MEDIAN, MIN, MAX.
measure() {
  local runs=$1
  shift
  "$@"
  local samples=() start end
  for ((i = 0; i < runs; ++i)); do
    start=$(now_us)
    "$@"
    end=$(now_us)
    samples+=($((end - start)))
  done
  read -r MEDIAN MIN MAX < <(printf '%s\n' "${samples[@]}" | sort -n | awk '
    { v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%.1f %.1f %.1f\n", m / 1000, v[1] / 1000, v[NR] / 1000 }')
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# ---------------------------------------------------------------------------------------------
# Trees: <folders> folders d000... of 100 files f00.tst ... f99.tst each.

make_tree() {
  local root=$1 folders=$2
  mkdir -p "$root"
  for ((d = 0; d < folders; ++d)); do
    local folder
    printf -v folder '%s/d%03d' "$root" "$d"
    mkdir "$folder"
    (cd "$folder" && touch f{00..99}.tst)
  done
}

# A file's up-to-date time has whole seconds: outputs must be made in a later second than
# every source, or the next pass converts them again. File times come from the kernel's coarse
# clock, a tick behind, hence the margin.
wait_next_second() {
  local second=${EPOCHREALTIME%.*}
  while [[ ${EPOCHREALTIME%.*} == "$second" ]]; do sleep 0.05; done
  sleep 0.1
}

count_lines() { grep -c -- "$1" "$2" || true; }

# ---------------------------------------------------------------------------------------------
note "setting up $OUT"
rm -rf "$OUT"
mkdir -p "$OUT/exe" "$OUT/logs"
cd "$OUT"
cp "$BUILD/bin/rc" "$BUILD/testplugins/$PLUGIN" exe/
: > exe/presets.ini
printf '[Common]\npresetcfg=presets.ini\n' > exe/rc.ini
# The keys the host reads for every file are registered by the plug-in, so the log holds no
# "was not registered" line per file.
printf '[TestA]\nkeys=file,overwriteextension,overwritefilename,ext_tst\n' > exe/testplugin.ini
export RC_TEST_PLUGIN_INI=$OUT/exe/testplugin.ini

CORES=$(nproc)
PHYSICAL=$( (lscpu -p=CORE,SOCKET 2>/dev/null || true) | awk '!/^#/ && !seen[$0]++' | wc -l)
((PHYSICAL >= 1 && PHYSICAL <= CORES)) || PHYSICAL=$CORES
CPU_MODEL=$(awk -F ': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
LOAD_BEFORE=$(cut -d ' ' -f 1-3 /proc/loadavg)
DATE=$(date -u '+%Y-%m-%d %H:%M UTC')
COMMIT=$(git -C "$REPO" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [[ -n $(git -C "$REPO" status --porcelain 2>/dev/null | grep -v ' bench/' || true) ]]; then
  COMMIT="$COMMIT (with uncommitted changes)"
fi

RC_NOOP=(exe/rc noop20k/src /p=PC /targetroot=noop20k/rc_out)
rc_noop_null() { "${RC_NOOP[@]}" > /dev/null; }
rc_noop_file() { "${RC_NOOP[@]}" > logs/noop20k.txt; }
ninja_noop() { ninja -C noop20k > logs/ninja_noop.txt; }

# ---------------------------------------------------------------------------------------------
note "1. no-op pass: 20,000 files in 200 folders"
make_tree noop20k/src 200
{
  printf 'rule cp\n  command = cp $in $out\n'
  for ((d = 0; d < 200; ++d)); do
    for ((f = 0; f < 100; ++f)); do
      printf 'build ninja_out/d%03d/f%02d.out: cp src/d%03d/f%02d.tst\n' "$d" "$f" "$d" "$f"
    done
  done
} > noop20k/build.ninja
wait_next_second
"${RC_NOOP[@]}" > logs/noop20k_first.txt
converted=$(find noop20k/rc_out -name '*.out' | wc -l)
((converted == 20000)) || fail "the first pass made $converted outputs, not 20000 (see $OUT/logs/noop20k_first.txt)"
ninja -C noop20k > logs/ninja_first.txt
ninja -C noop20k -n | grep -q 'no work to do' || fail "ninja still has work after its first build"

measure "$RUNS" rc_noop_null
RC_NULL=($MEDIAN $MIN $MAX)
measure "$RUNS" rc_noop_file
RC_FILE=($MEDIAN $MIN $MAX)
measure "$RUNS" ninja_noop
NINJA=($MEDIAN $MIN $MAX)
skipped=$(count_lines 'Skipping .*: File is up to date' logs/noop20k.txt)
unregistered=$(count_lines 'INFO: key' logs/noop20k.txt)
noop_lines=$(wc -l < logs/noop20k.txt)
((skipped == 20000)) || fail "the no-op pass skipped $skipped files, not 20000 (see $OUT/logs/noop20k.txt)"
grep -q 'no work to do' logs/ninja_noop.txt || fail "the ninja no-op did work (see $OUT/logs/ninja_noop.txt)"
/usr/bin/time -v -o logs/rss20k.txt "${RC_NOOP[@]}" > /dev/null
RSS20K=$(awk -F ': ' '/Maximum resident set size/ { print $2 }' logs/rss20k.txt)
NOOP_RATIO=$(ratio "${RC_NULL[0]}" "${NINJA[0]}")
FILE_RATIO=$(ratio "${RC_FILE[0]}" "${NINJA[0]}")

SYSCALLS=""
if command -v strace >/dev/null; then
  strace -f -c -o logs/strace_noop20k.txt "${RC_NOOP[@]}" > /dev/null
  # Calls made at least once per file, per file, from the summary table of strace -c.
  SYSCALLS=$(awk '$1 ~ /^[0-9.]+$/ && NF >= 5 {
      calls = $4; name = $NF
      if (name != "total" && calls >= 20000) printf "%s %.2f\n", name, calls / 20000 }' logs/strace_noop20k.txt |
    sort -k2,2nr -k1,1)
  SYSCALL_TOTAL=$(awk '$NF == "total" { print $4 }' logs/strace_noop20k.txt)
fi

if ((PROFILE)); then
  if command -v perf >/dev/null; then
    note "profiling the no-op pass with perf"
    perf record -q -F 20000 --call-graph dwarf,16384 -o logs/perf.data "${RC_NOOP[@]}" > /dev/null 2> logs/perf_record.txt
    perf report -i logs/perf.data --children --sort sym --stdio -g none 2> /dev/null |
      awk '/^ +[0-9]/ && ++shown <= 80' > "$OUT/profile.txt"
    note "profile: $OUT/profile.txt (perf report -i $OUT/logs/perf.data for more)"
  else
    echo "run.sh: perf is not installed (apt-get install -y linux-perf); no profile" >&2
  fi
fi

# ---------------------------------------------------------------------------------------------
note "2. thread scaling: 1,000 files, test_cpu=$CPU_ITERATIONS"
make_tree threads1k/src 10
THREAD_COUNTS=$(printf '%s\n' 1 2 4 "$PHYSICAL" | awk -v max="$PHYSICAL" '$1 <= max' | sort -n -u)
RC_SCALE=(exe/rc threads1k/src /p=PC /targetroot=threads1k/out /refresh "/test_cpu=$CPU_ITERATIONS")
declare -A SCALE_MEDIAN SCALE_MIN SCALE_MAX CONTROL_MEDIAN
# The control: N independent copies of a fixed CPU-bound job. What they lose against one copy is
# the machine's (other load, shared caches, clock), not rc's.
control_job() { awk 'BEGIN { for (i = 0; i < 1.5e7; ++i) x += i }'; }
control_copies() {
  for ((c = 0; c < $1; ++c)); do control_job & done
  wait
}
for threads in $THREAD_COUNTS; do
  rc_scale() { "${RC_SCALE[@]}" "/threads=$threads" > logs/threads.txt; }
  measure "$SCALE_RUNS" rc_scale
  SCALE_MEDIAN[$threads]=$MEDIAN
  SCALE_MIN[$threads]=$MIN
  SCALE_MAX[$threads]=$MAX
  measure "$SCALE_RUNS" control_copies "$threads"
  CONTROL_MEDIAN[$threads]=$MEDIAN
  grep -q '^  1000 files processed' logs/threads.txt ||
    fail "the scaling run at $threads threads did not convert every file (see $OUT/logs/threads.txt)"
  if ((threads > 1)); then
    grep -q "Spawning $threads threads." logs/threads.txt ||
      fail "rc did not spawn $threads threads (see $OUT/logs/threads.txt)"
  fi
done

# ---------------------------------------------------------------------------------------------
note "3. peak memory: no-op pass over 100,000 files"
make_tree mem100k/src 1000
RC_MEM=(exe/rc mem100k/src /p=PC /targetroot=mem100k/out)
wait_next_second
"${RC_MEM[@]}" "/threads=$PHYSICAL" > /dev/null
rss_max=0
mem_times=()
for ((i = 0; i < 3; ++i)); do
  /usr/bin/time -v -o logs/rss100k.txt "${RC_MEM[@]}" > /dev/null
  rss=$(awk -F ': ' '/Maximum resident set size/ { print $2 }' logs/rss100k.txt)
  seconds=$(awk -F ': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0
    for (i = 1; i <= n; ++i) s = s * 60 + p[i]; print s }' logs/rss100k.txt)
  if ((rss > rss_max)); then rss_max=$rss; fi
  mem_times+=("$seconds")
done
mem_skipped=$(count_lines 'Skipping .*: File is up to date' exe/rc_log.log)
((mem_skipped == 100000)) || fail "the 100,000-file no-op skipped $mem_skipped files (see $OUT/exe/rc_log.log)"
MEM_SECONDS=$(printf '%s\n' "${mem_times[@]}" | sort -n | sed -n 2p)
RSS100K_MB=$(awk -v k="$rss_max" 'BEGIN { printf "%.1f", k / 1024 }')
RSS20K_MB=$(awk -v k="$RSS20K" 'BEGIN { printf "%.1f", k / 1024 }')
LOAD_AFTER=$(cut -d ' ' -f 1-3 /proc/loadavg)

# ---------------------------------------------------------------------------------------------
verdict() { awk -v v="$1" -v goal="$2" -v op="$3" 'BEGIN {
  ok = (op == "le") ? (v <= goal) : (op == "ge") ? (v >= goal) : (v < goal)
  print ok ? "met" : "**missed**" }'; }

RESULTS=$OUT/results.md
{
  echo "<!-- results:begin (written by bench/run.sh; edit outside these markers) -->"
  echo "## Results"
  echo
  echo "- Date: $DATE; commit $COMMIT"
  echo "- Machine: \`nproc\` = $CORES, $PHYSICAL physical cores, CPU \"$CPU_MODEL\""
  echo "- Load average before / after the run: $LOAD_BEFORE / $LOAD_AFTER (other work on the machine makes the figures noisy)"
  echo "- Build: \`$BUILD\` (${BUILD_TYPE:-unknown})"
  PROFILE_FLAG=""
  if ((PROFILE)); then PROFILE_FLAG=" --profile"; fi
  echo "- Made by: \`bench/run.sh $BUILD$PROFILE_FLAG\` with RC_BENCH_RUNS=$RUNS, RC_BENCH_SCALE_RUNS=$SCALE_RUNS, RC_BENCH_CPU_ITERATIONS=$CPU_ITERATIONS"
  echo
  echo "Every command runs in \`bench/out/\`, where \`exe/\` holds copies of \`rc\` and \`$PLUGIN\`,"
  echo "\`rc.ini\` (\`[Common]\`, \`presetcfg=presets.ini\`), an empty \`presets.ini\`, and \`testplugin.ini\`"
  echo "(\`[TestA]\`, \`keys=file,overwriteextension,overwritefilename,ext_tst\`), named by"
  echo "\`RC_TEST_PLUGIN_INI\`. Times are wall-clock medians of the timed runs after one warm-up run."
  echo
  echo "### 1. No-op pass, 20,000 files in 200 folders"
  echo
  echo "| what | command | median ms | min–max ms |"
  echo "|---|---|---:|---:|"
  echo "| rc, output to /dev/null | \`${RC_NOOP[*]} > /dev/null\` | ${RC_NULL[0]} | ${RC_NULL[1]}–${RC_NULL[2]} |"
  echo "| rc, output to a file | \`${RC_NOOP[*]} > logs/noop20k.txt\` | ${RC_FILE[0]} | ${RC_FILE[1]}–${RC_FILE[2]} |"
  echo "| ninja, one \`cp\` edge per file | \`ninja -C noop20k > logs/ninja_noop.txt\` | ${NINJA[0]} | ${NINJA[1]}–${NINJA[2]} |"
  echo
  echo "- Ratio rc / ninja: **$NOOP_RATIO** with output to /dev/null (goal at most 3: $(verdict "$NOOP_RATIO" 3 le)), $FILE_RATIO with output to a file."
  echo "- Runs: $RUNS timed. Before timing, the tree was converted once (\`${RC_NOOP[*]}\`) and built once (\`ninja -C noop20k\`)."
  echo "- The no-op pass printed $noop_lines lines: $skipped \"Skipping ...\" lines and $unregistered \"INFO: key ... was not registered\" lines; rc also writes each line to \`exe/rc_log.log\`."
  echo "- Peak RSS of this pass: $RSS20K_MB MB."
  if [[ -n $SYSCALLS ]]; then
    echo "- System calls per file (\`strace -f -c\`, calls made at least 20,000 times; $SYSCALL_TOTAL calls in all):"
    echo "  $(echo "$SYSCALLS" | awk '{ printf "%s`%s` %s", (NR > 1 ? ", " : ""), $1, $2 }')."
  fi
  echo
  echo "### 2. Thread scaling, 1,000 files with \`test_cpu=$CPU_ITERATIONS\`"
  echo
  echo "Command: \`${RC_SCALE[*]} /threads=N > logs/threads.txt\`, $SCALE_RUNS timed runs each."
  echo
  echo "| threads | median s | min–max s | speed-up | efficiency | goal (≥ 0.85 up to $PHYSICAL physical cores) | control efficiency |"
  echo "|---:|---:|---:|---:|---:|---|---:|"
  base=${SCALE_MEDIAN[1]}
  for threads in $THREAD_COUNTS; do
    t=${SCALE_MEDIAN[$threads]}
    speedup=$(ratio "$base" "$t")
    efficiency=$(awk -v s="$speedup" -v n="$threads" 'BEGIN { printf "%.2f", s / n }')
    control=$(ratio "${CONTROL_MEDIAN[1]}" "${CONTROL_MEDIAN[$threads]}")
    range=$(awk -v a="${SCALE_MIN[$threads]}" -v b="${SCALE_MAX[$threads]}" 'BEGIN { printf "%.2f–%.2f", a / 1000, b / 1000 }')
    printf '| %d | %.2f | %s | %s | %s | %s | %s |\n' "$threads" "$(awk -v t="$t" 'BEGIN { print t / 1000 }')" \
      "$range" "$speedup" "$efficiency" "$(verdict "$efficiency" 0.85 ge)" "$control"
  done
  echo
  echo "Control efficiency: the time of one copy of \`awk 'BEGIN { for (i = 0; i < 1.5e7; ++i) x += i }'\` over the"
  echo "time of N copies run at once (median of $SCALE_RUNS): what a perfectly parallel job reaches on this"
  echo "machine at that moment. rc deals the files out round-robin, so its slowest worker sets the time."
  echo
  echo "### 3. Peak memory, no-op pass over 100,000 files in 1,000 folders"
  echo
  echo "Command: \`/usr/bin/time -v -o logs/rss100k.txt ${RC_MEM[*]} > /dev/null\` (after one conversion with \`/threads=$PHYSICAL\`), 3 runs."
  echo
  echo "| files | max RSS MB | goal (< 64 MB) | median wall s |"
  echo "|---:|---:|---|---:|"
  echo "| 100,000 | $RSS100K_MB | $(verdict "$RSS100K_MB" 64 lt) | $MEM_SECONDS |"
  echo "| 20,000 | $RSS20K_MB | | |"
  echo "<!-- results:end -->"
} > "$RESULTS"

if [[ ! -f $README ]]; then
  printf '# Benchmarks of the compile run\n\nRun `bench/run.sh [build-folder]`.\n\n' > "$README"
fi
if grep -q '^<!-- results:begin' "$README"; then
  awk -v results="$RESULTS" '
    /^<!-- results:begin/ { while ((getline line < results) > 0) print line; skipping = 1; next }
    /^<!-- results:end/ { skipping = 0; next }
    !skipping { print }' "$README" > "$README.new"
  mv "$README.new" "$README"
else
  { echo; cat "$RESULTS"; } >> "$README"
fi

if [[ ${RC_BENCH_KEEP:-0} != 1 ]]; then
  rm -rf noop20k threads1k mem100k logs/perf.data
fi
cat "$RESULTS"
note "results written to $README"
