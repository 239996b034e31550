#!/usr/bin/env bash
# Benchmarks of the compile run, run by hand (never as a timed test). Side by side, in one run:
#   1. the no-op pass over 10,000, 100,000 and 1,000,000 up-to-date files (100 per folder): rc on
#      one thread and on every core (with and without balance, with /summary, and with the build
#      record, record=1, in a target root of its own), ninja, GNU make and a bare stat loop (one
#      thread and every core); the same pass with 1 % of the outputs older than their sources (rc
#      on one thread and every core, and on every core without rc_log.log, /logfiles); system
#      calls per file (strace -c -f) and peak memory (/usr/bin/time -v);
#   2. the uneven run: 1,000 files of which a tenth cost 20 times the rest, at 1, 4, 8 threads and
#      every core, rc with and without balance against ninja -j running the same work per file.
# The numbers go between the result markers of bench/README.md; the rest of it is left alone.
#
# Usage: bench/run.sh [build-folder]
#   build-folder  a Release or RelWithDebInfo build holding bin/rc and testplugins/ (default:
#                 build/ at the top of the repository); rc itself is not built here.
# Settings (environment): RC_BENCH_SIZES (default "10000 100000 1000000"), RC_BENCH_RUNS (timed
# runs per no-op figure, default 5; sizes of 1,000,000 and more get RC_BENCH_BIG_RUNS, default 3),
# RC_BENCH_STRACE_MAX (largest size counted with strace, default 100000), RC_BENCH_UNEVEN_RUNS
# (default 3), RC_BENCH_CPU_ITERATIONS (work of a light file, default 2000000),
# RC_BENCH_KEEP=1 keeps the trees in bench/out/, RC_BENCH_BASE=<build folder> also times that
# (older) build's rc, plain and with /summary, in the same rounds, so two builds are compared
# (RC_BENCH_BASE_COMMIT: what it was built from).
set -Eeuo pipefail
export LC_ALL=C
trap 'echo "run.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

BENCH=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$BENCH")
OUT=$BENCH/out
README=$BENCH/README.md

BUILD=""
for argument in "$@"; do
  case $argument in
    -h|--help) sed -n '2,20p' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) BUILD=$argument ;;
  esac
done
BUILD=${BUILD:-$REPO/build}
SIZES=${RC_BENCH_SIZES:-10000 100000 1000000}
RUNS=${RC_BENCH_RUNS:-5}
BIG_RUNS=${RC_BENCH_BIG_RUNS:-3}
STRACE_MAX=${RC_BENCH_STRACE_MAX:-100000}
UNEVEN_RUNS=${RC_BENCH_UNEVEN_RUNS:-3}
CPU=${RC_BENCH_CPU_ITERATIONS:-2000000}
BASE=${RC_BENCH_BASE:+$(cd "$RC_BENCH_BASE" && pwd)}
HEAVY_CPU=$((CPU * 20))
PLUGIN=ZurozidoVavidareTestA.dll

fail() { echo "run.sh: $*" >&2; exit 1; }
note() { echo "== $*" >&2; }

[[ -d $BUILD ]] || fail "no build folder $BUILD (give it as the first argument)"
BUILD=$(cd "$BUILD" && pwd)
[[ -x $BUILD/bin/rc ]] || fail "$BUILD/bin/rc is missing: ninja -C $BUILD rc rc_test_plugins"
[[ -f $BUILD/testplugins/$PLUGIN ]] || fail "$BUILD/testplugins/$PLUGIN is missing: ninja -C $BUILD rc_test_plugins"
[[ -z $BASE || ( -x $BASE/bin/rc && -f $BASE/testplugins/$PLUGIN ) ]] || fail "$BASE lacks bin/rc or testplugins/$PLUGIN"
# The peers and the measuring tools.
bash "$REPO/tools/install-packages.sh" ninja-build make strace time g++
BUILD_TYPE=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$BUILD/CMakeCache.txt" 2>/dev/null || true)
case $BUILD_TYPE in
  Release|RelWithDebInfo) ;;
  *) echo "run.sh: warning: $BUILD is a '${BUILD_TYPE:-unknown}' build; numbers are meant for Release or RelWithDebInfo" >&2 ;;
esac

# ---------------------------------------------------------------------------------------------
# Timing: wall clock from bash's own clock, so no helper process lands inside a measurement.

now_us() { local t=$EPOCHREALTIME; echo $(( ${t%.*} * 1000000 + 10#${t#*.} )); }

# Times one run of a command (output already redirected by the caller's function) in ms.
time_ms() {
  local start end
  start=$(now_us)
  "$@"
  end=$(now_us)
  awk -v us=$((end - start)) 'BEGIN { printf "%.1f", us / 1000 }'
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m }'; }
minimum() { printf '%s\n' "$@" | sort -n | sed -n 1p; }
maximum() { printf '%s\n' "$@" | sort -n | tail -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v goal="$2" -v op="$3" 'BEGIN {
  ok = (op == "le") ? (v <= goal) : (op == "ge") ? (v >= goal) : (v < goal)
  print ok ? "met" : "**missed**" }'; }
count_lines() { grep -c -- "$1" "$2" || true; }
peak_kb() { awk -F ': ' '/Maximum resident set size/ { print $2 }' "$1"; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
per_file() { awk -v b="$1" -v n="$2" 'BEGIN { printf "%.0f", b * 1024 / n }'; }

# ---------------------------------------------------------------------------------------------
note "setting up $OUT"
rm -rf "$OUT"
mkdir -p "$OUT/exe" "$OUT/logs"
cd "$OUT"
cp "$BUILD/bin/rc" "$BUILD/testplugins/$PLUGIN" exe/
g++ -O2 -pthread -o exe/bench_tool "$BENCH/BenchTool.cpp"
: > exe/presets.ini
printf '[Common]\npresetcfg=presets.ini\n' > exe/rc.ini
# The keys the host reads for every file are registered by the plug-in, so the log holds no
# "was not registered" line per file.
printf '[TestA]\nkeys=file,overwriteextension,overwritefilename,ext_tst,masterfolder\n' > exe/testplugin.ini
export RC_TEST_PLUGIN_INI=$OUT/exe/testplugin.ini
if [[ -n $BASE ]]; then
  # Beside its own plug-in, with the same settings.
  mkdir -p exe/base
  cp "$BASE/bin/rc" "$BASE/testplugins/$PLUGIN" exe/presets.ini exe/rc.ini exe/base/
fi

CORES=$(nproc)
CPU_MODEL=$(awk -F ': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
LOAD_BEFORE=$(cut -d ' ' -f 1-3 /proc/loadavg)
DATE=$(date -u '+%Y-%m-%d %H:%M UTC')
COMMIT=$(git -C "$REPO" rev-parse --short HEAD 2>/dev/null || echo unknown)
BASE_COMMIT=${RC_BENCH_BASE_COMMIT:-unknown}
if [[ -n $(git -C "$REPO" status --porcelain 2>/dev/null | grep -v ' bench/' || true) ]]; then
  COMMIT="$COMMIT (with uncommitted changes)"
fi
NINJA_VERSION=$(ninja --version)
MAKE_VERSION=$(make --version | sed -n 1p)

# ---------------------------------------------------------------------------------------------
# 1. No-op passes.

declare -A MED MIN MAX RSS CALLS TOPCALLS
NOOP_NAMES=(rc1 rcN rcNb rc1s rcNs rc1r rcNr rc1t rcNt rcNtl ninja make stat1 statN)
declare -A LABEL=(
  [rc1]="rc, one thread"
  [rcN]="rc, /threads=$CORES"
  [rcNb]="rc, /threads=$CORES /balance"
  [rc1s]="rc, one thread, /summary"
  [rcNs]="rc, /threads=$CORES /summary"
  [rc1r]="rc, one thread, /record=1"
  [rcNr]="rc, /threads=$CORES /record=1"
  [rc1t]="rc, one thread, 1 % touched"
  [rcNt]="rc, /threads=$CORES, 1 % touched"
  [rcNtl]="rc, /threads=$CORES /logfiles, 1 % touched"
  [ninja]="ninja $NINJA_VERSION"
  [make]="GNU make (\`make -r\`)"
  [base1]="base build's rc, one thread"
  [base1s]="base build's rc, one thread, /summary"
  [baseN]="base build's rc, /threads=$CORES"
  [baseNs]="base build's rc, /threads=$CORES /summary"
  [stat1]="bare stat loop, one thread"
  [statN]="bare stat loop, $CORES threads")
[[ -z $BASE ]] || NOOP_NAMES+=(base1 base1s baseN baseNs)

for size in $SIZES; do
  folders=$((size / 100))
  tree=noop$size
  note "1. no-op pass: $size files in $folders folders"
  exe/bench_tool tree "$tree" "$folders" 100
  # The commands, output to /dev/null (rc's log file exe/rc_log.log is written as always).
  run_rc1() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" > /dev/null; }
  run_rcN() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" > /dev/null; }
  run_rcNb() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" /balance > /dev/null; }
  run_rc1s() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/summary=logs/summary.json" > /dev/null; }
  run_rcNs() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" "/summary=logs/summary.json" > /dev/null; }
  run_rc1r() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/rout" /record=1 > /dev/null; }
  run_rcNr() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/rout" /record=1 "/threads=$CORES" > /dev/null; }
  # 1 % touched: every hundredth source is given tomorrow's time before each of these runs
  # (untimed), so rc converts them, and its own older time back after it, so the tree is up to
  # date again for the others (the record, which compares times to the nanosecond, included).
  run_rc1t() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" > /dev/null; }
  run_rcNt() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" > /dev/null; }
  run_rcNtl() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" /logfiles > /dev/null; }
  touch_sources() { xargs -0 touch -d "$1" < "logs/touched_$tree.list"; }
  touched_run() { [[ $1 == rc1t || $1 == rcNt || $1 == rcNtl ]]; }
  run_base1() { exe/base/rc "$tree/src" /p=PC "/targetroot=$tree/out" > /dev/null; }
  run_base1s() { exe/base/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/summary=logs/summary.json" > /dev/null; }
  run_baseN() { exe/base/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" > /dev/null; }
  run_baseNs() { exe/base/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" "/summary=logs/summary.json" > /dev/null; }
  run_ninja() { ninja -C "$tree" > /dev/null; }
  run_make() { make -r -s -C "$tree" > /dev/null; }
  run_stat1() { exe/bench_tool statloop "$tree" 1 > /dev/null; }
  run_statN() { exe/bench_tool statloop "$tree" "$CORES" > /dev/null; }

  find "$tree/src" -name 'f00.tst' -print0 > "logs/touched_$tree.list"
  touched=$(tr -cd '\0' < "logs/touched_$tree.list" | wc -c)
  touched_time="@$(($(date +%s) - 3600))"
  touch_sources "$touched_time"
  # The record's target root: converted once with the record on, then up to date like the rest.
  exe/rc "$tree/src" /p=PC "/targetroot=$tree/rout" /record=1 "/threads=$CORES" > "logs/${tree}_record_first.txt"
  exe/rc "$tree/src" /p=PC "/targetroot=$tree/rout" /record=1 "/threads=$CORES" > "logs/${tree}_record.txt"
  skipped=$(count_lines 'Skipping .*: File is up to date' "logs/${tree}_record.txt")
  ((skipped == size)) || fail "rc with the record skipped $skipped of $size files (see $OUT/logs/${tree}_record.txt)"
  touch_sources '+1 day'
  exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" > "logs/${tree}_touched.txt"
  touch_sources "$touched_time"
  grep -q "^  $touched converted, $((size - touched)) up to date" "logs/${tree}_touched.txt" ||
    fail "the 1 % touched run did not convert the $touched touched files (see $OUT/logs/${tree}_touched.txt)"
  # Every peer must find everything up to date, or the comparison means nothing.
  exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" > "logs/$tree.txt"
  skipped=$(count_lines 'Skipping .*: File is up to date' "logs/$tree.txt")
  ((skipped == size)) || fail "rc skipped $skipped of $size files (see $OUT/logs/$tree.txt)"
  unregistered=$(count_lines 'INFO: key' "logs/$tree.txt")
  ((unregistered == 0)) || fail "rc reported unregistered keys (see $OUT/logs/$tree.txt)"
  ninja -C "$tree" -n | grep -q 'no work to do' || fail "ninja has work to do in $tree"
  make -r -q -C "$tree" || fail "make has work to do in $tree"
  fresh=$(exe/bench_tool statloop "$tree" 1)
  ((fresh == size)) || fail "the stat loop found $fresh of $size files up to date"

  runs=$RUNS
  ((size >= 1000000)) && runs=$BIG_RUNS
  for name in "${NOOP_NAMES[@]}"; do
    ! touched_run "$name" || touch_sources '+1 day'
    "run_$name"
    ! touched_run "$name" || touch_sources "$touched_time"
  done  # warm-up
  declare -A SAMPLES=()
  for ((r = 0; r < runs; ++r)); do
    # Alternating, so that a change of the machine's load meets every command alike.
    for name in "${NOOP_NAMES[@]}"; do
      ! touched_run "$name" || touch_sources '+1 day'
      SAMPLES[$name]+="$(time_ms "run_$name") "
      ! touched_run "$name" || touch_sources "$touched_time"
    done
  done
  for name in "${NOOP_NAMES[@]}"; do
    # shellcheck disable=SC2086
    MED[$size,$name]=$(median ${SAMPLES[$name]})
    # shellcheck disable=SC2086
    MIN[$size,$name]=$(minimum ${SAMPLES[$name]})
    # shellcheck disable=SC2086
    MAX[$size,$name]=$(maximum ${SAMPLES[$name]})
  done
  for name in rc1 rcN rc1r rcNr ninja make stat1; do
    case $name in
      rc1) command=(exe/rc "$tree/src" /p=PC "/targetroot=$tree/out") ;;
      rcN) command=(exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES") ;;
      rc1r) command=(exe/rc "$tree/src" /p=PC "/targetroot=$tree/rout" /record=1) ;;
      rcNr) command=(exe/rc "$tree/src" /p=PC "/targetroot=$tree/rout" /record=1 "/threads=$CORES") ;;
      ninja) command=(ninja -C "$tree") ;;
      make) command=(make -r -s -C "$tree") ;;
      stat1) command=(exe/bench_tool statloop "$tree" 1) ;;
    esac
    /usr/bin/time -v -o "logs/rss_${tree}_$name.txt" "${command[@]}" > /dev/null
    RSS[$size,$name]=$(peak_kb "logs/rss_${tree}_$name.txt")
  done
  if ((size <= STRACE_MAX)); then
    for name in rc1 rcN rc1r rcNr rcNt ninja; do
      ! touched_run "$name" || touch_sources '+1 day'
      case $name in
        rc1) strace -f -c -o "logs/strace_${tree}_$name.txt" exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" > /dev/null ;;
        rcN) strace -f -c -o "logs/strace_${tree}_$name.txt" exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" > /dev/null ;;
        rc1r) strace -f -c -o "logs/strace_${tree}_$name.txt" exe/rc "$tree/src" /p=PC "/targetroot=$tree/rout" /record=1 > /dev/null ;;
        rcNr) strace -f -c -o "logs/strace_${tree}_$name.txt" exe/rc "$tree/src" /p=PC "/targetroot=$tree/rout" /record=1 "/threads=$CORES" > /dev/null ;;
        rcNt) strace -f -c -o "logs/strace_${tree}_$name.txt" exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" > /dev/null ;;
        ninja) strace -f -c -o "logs/strace_${tree}_$name.txt" ninja -C "$tree" > /dev/null ;;
      esac
      ! touched_run "$name" || touch_sources "$touched_time"
      # strace -c: "% time seconds usecs/call calls [errors] syscall"; calls is column 4.
      total=$(awk '$NF == "total" { print $4 }' "logs/strace_${tree}_$name.txt")
      CALLS[$size,$name]=$(awk -v c="$total" -v n="$size" 'BEGIN { printf "%.2f", c / n }')
      TOPCALLS[$size,$name]=$(awk -v n="$size" '$1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" {
          if ($4 >= n / 10) printf "%s %.2f\n", $NF, $4 / n }' "logs/strace_${tree}_$name.txt" |
        sort -k2,2nr | awk '{ printf "%s`%s` %s", (NR > 1 ? ", " : ""), $1, $2 }')
    done
  fi
  [[ ${RC_BENCH_KEEP:-0} == 1 ]] || rm -rf "$tree"
done

# ---------------------------------------------------------------------------------------------
# 2. The uneven run: 1,000 files, every name ending in 0.tst (a tenth) costs 20 times the rest.

note "2. uneven run: 1,000 files, a tenth at $HEAVY_CPU iterations, the rest at $CPU"
exe/bench_tool tree uneven 10 100 > /dev/null
{
  printf 'rule light\n  command = exe/bench_tool spin %d $out\n' "$CPU"
  printf 'rule heavy\n  command = exe/bench_tool spin %d $out\n' "$HEAVY_CPU"
  for ((d = 0; d < 10; ++d)); do
    for ((f = 0; f < 100; ++f)); do
      rule=light
      ((f % 10 == 0)) && rule=heavy
      printf 'build uneven/nout/d%05d/f%02d.out: %s uneven/src/d%05d/f%02d.tst\n' "$d" "$f" "$rule" "$d" "$f"
    done
  done
} > uneven.ninja
UNEVEN_THREADS=$(printf '%s\n' 1 4 8 "$CORES" | awk -v max="$CORES" '$1 <= max' | sort -n -u)
RC_UNEVEN=(exe/rc uneven/src /p=PC /targetroot=uneven/rout /refresh "/test_cpu=$CPU"
           /test_heavy=0.tst "/test_heavy_cpu=$HEAVY_CPU")
run_rc_uneven() { "${RC_UNEVEN[@]}" "/threads=$1" > logs/uneven_rc.txt; }
run_rcb_uneven() { "${RC_UNEVEN[@]}" "/threads=$1" /balance > logs/uneven_rcb.txt; }
run_ninja_uneven() { rm -rf uneven/nout; ninja -f uneven.ninja -j "$1" > logs/uneven_ninja.txt; }
control_uneven() {
  for ((c = 0; c < $1; ++c)); do exe/bench_tool spin $((HEAVY_CPU * 5)) logs/control.out & done
  wait
}
declare -A USAMPLES=()
run_rc_uneven 1; run_rcb_uneven 2; run_ninja_uneven 2  # warm-up
for ((r = 0; r < UNEVEN_RUNS; ++r)); do
  for threads in $UNEVEN_THREADS; do
    for tool in rc rcb ninja control; do
      if [[ $tool == control ]]; then
        USAMPLES[$tool,$threads]+="$(time_ms control_uneven "$threads") "
      else
        USAMPLES[$tool,$threads]+="$(time_ms "run_${tool}_uneven" "$threads") "
      fi
    done
  done
done
grep -q '^  1000 files processed' logs/uneven_rcb.txt || fail "the uneven run did not convert every file (see $OUT/logs/uneven_rcb.txt)"
declare -A UMED
for key in "${!USAMPLES[@]}"; do
  # shellcheck disable=SC2086
  UMED[$key]=$(median ${USAMPLES[$key]})
done
LOAD_AFTER=$(cut -d ' ' -f 1-3 /proc/loadavg)

# ---------------------------------------------------------------------------------------------
RESULTS=$OUT/results.md
{
  echo "<!-- results:begin (written by bench/run.sh; edit outside these markers) -->"
  echo "## Results"
  echo
  echo "- Date: $DATE; commit $COMMIT"
  echo "- Machine: \`nproc\` = $CORES, CPU \"$CPU_MODEL\"; $NINJA_VERSION is ninja's version, $MAKE_VERSION"
  echo "- Load average before / after the run: $LOAD_BEFORE / $LOAD_AFTER (other work on the machine makes the figures noisy)"
  echo "- Build: \`$(basename "$BUILD")\` (${BUILD_TYPE:-unknown})${BASE:+; base build: commit $BASE_COMMIT, the same settings}"
  echo "- Made by: \`bench/run.sh\` with RC_BENCH_SIZES=\"$SIZES\", RC_BENCH_RUNS=$RUNS, RC_BENCH_BIG_RUNS=$BIG_RUNS, RC_BENCH_UNEVEN_RUNS=$UNEVEN_RUNS, RC_BENCH_CPU_ITERATIONS=$CPU"
  echo
  echo "### 1. No-op pass"
  echo
  echo "Trees of empty \`.tst\` files, 100 per folder, every output a second younger than its source."
  echo "rc: \`exe/rc <tree>/src /p=PC /targetroot=<tree>/out [/threads=$CORES] > /dev/null\` (it also writes"
  echo "\`exe/rc_log.log\`); ninja: one \`cp\` edge per file, its log as after a full build; make: a pattern"
  echo "rule and one \`all\` target listing every output; the bare loop reads the folders, then \`statx\`es"
  echo "each source and output (bench/BenchTool.cpp). Wall-clock medians of alternating runs, ms (min–max)."
  echo
  printf '| what |'; for size in $SIZES; do printf ' %s files |' "$size"; done; echo
  printf '|---|'; for size in $SIZES; do printf -- '---:|'; done; echo
  for name in "${NOOP_NAMES[@]}"; do
    printf '| %s |' "${LABEL[$name]}"
    for size in $SIZES; do printf ' %s (%s–%s) |' "${MED[$size,$name]}" "${MIN[$size,$name]}" "${MAX[$size,$name]}"; done
    echo
  done
  echo
  echo "Ratios of the medians, against the goals:"
  echo
  printf '| ratio | goal |'; for size in $SIZES; do printf ' %s |' "$size"; done; echo
  printf '|---|---|'; for size in $SIZES; do printf -- '---:|'; done; echo
  row() {
    local label=$1 a=$2 b=$3 goal=$4 op=$5
    printf '| %s | %s |' "$label" "${goal:+$op $goal}"
    for size in $SIZES; do
      value=$(ratio "${MED[$size,$a]}" "${MED[$size,$b]}")
      if [[ -n $goal ]]; then printf ' %s (%s) |' "$value" "$(verdict "$value" "$goal" le)"; else printf ' %s |' "$value"; fi
    done
    echo
  }
  row "rc one thread / ninja" rc1 ninja 1.0 "≤"
  row "rc /threads / ninja" rcN ninja 0.4 "≤"
  row "rc /threads /balance / ninja" rcNb ninja 0.4 "≤"
  row "rc one thread /summary / rc one thread" rc1s rc1 1.2 "≤"
  row "rc /threads /summary / rc /threads" rcNs rcN 1.2 "≤"
  row "rc one thread /record=1 / rc one thread" rc1r rc1 1.15 "≤"
  row "rc /threads /record=1 / rc /threads" rcNr rcN 1.15 "≤"
  row "rc /threads 1 % touched /logfiles / the same with rc_log.log" rcNtl rcNt "" ""
  if [[ -n $BASE ]]; then
    row "base build: rc one thread /summary / rc one thread" base1s base1 "" ""
    row "base build: rc /threads /summary / rc /threads" baseNs baseN "" ""
    row "rc one thread / base build's" rc1 base1 "" ""
    row "rc one thread /summary / base build's" rc1s base1s "" ""
    row "rc /threads / base build's" rcN baseN "" ""
    row "rc /threads /summary / base build's" rcNs baseNs "" ""
  fi
  row "rc one thread / make" rc1 make "" ""
  row "rc one thread / stat loop, one thread" rc1 stat1 1.5 "≤"
  row "rc /threads / stat loop, $CORES threads" rcN statN 2.5 "≤"
  echo
  echo "(The goal of 2.5 for the threaded pass against the parallel loop is set at 1,000,000 files.)"
  echo
  echo "Peak memory (\`/usr/bin/time -v\`, maximum resident set size), MB and bytes per file:"
  echo
  printf '| what |'; for size in $SIZES; do printf ' %s files |' "$size"; done; echo
  printf '|---|'; for size in $SIZES; do printf -- '---:|'; done; echo
  for name in rc1 rcN rc1r rcNr ninja make stat1; do
    printf '| %s |' "${LABEL[$name]}"
    for size in $SIZES; do printf ' %s MB, %s B/file |' "$(mb "${RSS[$size,$name]}")" "$(per_file "${RSS[$size,$name]}" "$size")"; done
    echo
  done
  echo
  echo "Goal: rc under 150 bytes per file (the whole process, plug-in and libraries included)."
  echo
  echo "System calls per file (\`strace -f -c\`, all calls of the process divided by the files; calls"
  echo "made at least once per ten files listed):"
  echo
  for size in $SIZES; do
    ((size <= STRACE_MAX)) || continue
    for name in rc1 rcN rc1r rcNr ninja; do
      echo "- $size files, ${LABEL[$name]}: **${CALLS[$size,$name]}** per file ($(verdict "${CALLS[$size,$name]}" 2.2 le) for rc's goal of 2.2) — ${TOPCALLS[$size,$name]}"
    done
    echo "- $size files, ${LABEL[rcNt]}: ${CALLS[$size,rcNt]} per file — ${TOPCALLS[$size,rcNt]} (no goal: a hundredth of the files are converted)"
  done
  echo
  echo "### 2. Uneven run, 1,000 files, a tenth of them 20 times the work"
  echo
  echo "rc: \`${RC_UNEVEN[*]} /threads=N [/balance]\` (the test converter's xorshift loop:"
  echo "$CPU iterations per file, $HEAVY_CPU for names ending in \`0.tst\`); ninja: \`ninja -j N\` over one edge"
  echo "per file running the same loop in \`bench_tool spin\` (one process per file, outputs deleted"
  echo "before each run). Medians of $UNEVEN_RUNS alternating runs, seconds; efficiency = time at 1 / (time at N × N)."
  echo "Control: N copies of one fixed \`bench_tool spin\` job at once: the efficiency this machine allowed."
  echo
  echo "| threads | rc s | rc eff. | rc /balance s | rc /balance eff. | ninja -j s | ninja eff. | rc /balance / ninja | control eff. |"
  echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  for threads in $UNEVEN_THREADS; do
    eff() { awk -v a="${UMED[$1,1]}" -v b="${UMED[$1,$threads]}" -v n="$threads" 'BEGIN { printf "%.2f", a / (b * n) }'; }
    # N copies of the control job at once ideally take as long as one.
    control=$(awk -v a="${UMED[control,1]}" -v b="${UMED[control,$threads]}" 'BEGIN { printf "%.2f", a / b }')
    sec() { awk -v t="${UMED[$1,$threads]}" 'BEGIN { printf "%.2f", t / 1000 }'; }
    mark=""
    ((threads == 8)) && mark=" ($(verdict "$(eff rcb)" 0.85 ge) for ≥ 0.85)"
    echo "| $threads | $(sec rc) | $(eff rc) | $(sec rcb) | $(eff rcb)$mark | $(sec ninja) | $(eff ninja) | $(ratio "${UMED[rcb,$threads]}" "${UMED[ninja,$threads]}") | $control |"
  done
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

[[ ${RC_BENCH_KEEP:-0} == 1 ]] || rm -rf uneven uneven.ninja
cat "$RESULTS"
note "results written to $README"
