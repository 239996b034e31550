#!/usr/bin/env bash
# Benchmarks of the compile run, run by hand (never as a timed test). Side by side, in one run:
#   1. the no-op pass over 10,000, 100,000 and 1,000,000 up-to-date files (100 per folder): rc on
#      one thread and on every core (plain, with balance, with /summary, with record=1), the pass
#      with 1 % of the sources touched (rc and ninja), ninja, GNU make and a bare
#      stat loop (one thread and every core); system calls per file (strace -c -f) and peak memory
#      (/usr/bin/time -v);
#   2. the uneven run: 1,000 files of which a tenth cost 20 times the rest, at 1, 4, 8 threads and
#      every core, rc with and without balance against ninja -j running the same work per file.
# The numbers go between the result markers of bench/README.md; the rest of it is left alone.
#
# Usage: bench/run.sh [build-folder]
#   build-folder  a Release or RelWithDebInfo build holding bin/rc and testplugins/ (default:
#                 build/ at the top of the repository); rc itself is not built here.
# Settings (environment): RC_BENCH_SIZES (default "10000 100000 1000000"), RC_BENCH_RUNS (timed
# runs per no-op figure, default 5; sizes of 1,000,000 and more get RC_BENCH_BIG_RUNS, default 3),
# RC_BENCH_STRACE_MAX (largest size counted with strace, default 100000), RC_BENCH_MAKE_MAX
# (largest size GNU make is timed at, default 100000: it parses a million targets slowly),
# RC_BENCH_UNEVEN_RUNS (default 3; 0 leaves the uneven run out), RC_BENCH_CPU_ITERATIONS (work
# of a light file, default 2000000), RC_BENCH_TREES=<folder> keeps the trees there and uses them
# again in later runs (a million-file tree takes a while to lay out, and its record a while to
# make), RC_BENCH_KEEP=1 keeps the trees in bench/out/, RC_BENCH_BASE=<build folder> also times that
# (older) build's rc, plain, with balance and with /summary, in the same rounds, so two builds are compared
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
    -h|--help) sed -n '2,25p' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) BUILD=$argument ;;
  esac
done
BUILD=${BUILD:-$REPO/build}
SIZES=${RC_BENCH_SIZES:-10000 100000 1000000}
RUNS=${RC_BENCH_RUNS:-5}
BIG_RUNS=${RC_BENCH_BIG_RUNS:-3}
STRACE_MAX=${RC_BENCH_STRACE_MAX:-100000}
MAKE_MAX=${RC_BENCH_MAKE_MAX:-100000}
TOUCHED_EVERY=100  # 1 % of the files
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
TREES=${RC_BENCH_TREES:-$OUT}
mkdir -p "$TREES"
TREES=$(cd "$TREES" && pwd)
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

declare -A MED MIN MAX RSS CALLS TOPCALLS WRITES FUTEX ROUNDS
STRACE_NAMES="rc1 rcN rc1r rcNr rcNt ninja"  # the order of their lines below
NOOP_NAMES=(rc1 rcN rcNb rc1s rcNs rc1r rcNr rc1t rcNt rcNtl ninja ninjat make stat1 statN)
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
  [ninjat]="ninja $NINJA_VERSION, 1 % touched"
  [make]="GNU make (\`make -r\`)"
  [base1]="base build's rc, one thread"
  [base1s]="base build's rc, one thread, /summary"
  [baseN]="base build's rc, /threads=$CORES"
  [baseNb]="base build's rc, /threads=$CORES /balance"
  [baseNs]="base build's rc, /threads=$CORES /summary"
  [stat1]="bare stat loop, one thread"
  [statN]="bare stat loop, $CORES threads")
[[ -z $BASE ]] || NOOP_NAMES+=(base1 base1s baseN baseNb baseNs)

# Runs a command of the table once: its preparation (untimed), then the command (timed when
# asked for).
run_once() {
  local name=$1 timed=$2
  if [[ $(type -t "prepare_$name") == function ]]; then "prepare_$name" > /dev/null; fi
  if [[ $timed == 1 ]]; then time_ms "run_$name"; else "run_$name"; fi
}

# Times the commands `names` at `size` in `runs` alternating rounds after a warm-up round.
time_rounds() {
  local size=$1 runs=$2 name r start
  shift 2
  start=$(now_us)
  for name in "$@"; do run_once "$name" 0; done  # warm-up
  note "one round of $* at $size files: $(( ($(now_us) - start) / 1000000 )) s"
  declare -A SAMPLES=()
  for ((r = 0; r < runs; ++r)); do
    # Alternating, so that a change of the machine's load meets every command alike.
    for name in "$@"; do
      SAMPLES[$name]+="$(run_once "$name" 1) "
    done
  done
  for name in "$@"; do
    # shellcheck disable=SC2086
    MED[$size,$name]=$(median ${SAMPLES[$name]})
    # shellcheck disable=SC2086
    MIN[$size,$name]=$(minimum ${SAMPLES[$name]})
    # shellcheck disable=SC2086
    MAX[$size,$name]=$(maximum ${SAMPLES[$name]})
  done
}

# Counts the system calls of one run of each of `names` at `size` (strace -f -c).
count_calls() {
  local size=$1 name strace_log total
  shift
  for name in "$@"; do
    case $name in
      rc1) command=(exe/rc "$tree/src" /p=PC "/targetroot=$tree/out") ;;
      rcN) command=(exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES") ;;
      rc1r) command=(exe/rc "$tree/src" /p=PC "/targetroot=$tree/rec" /record=1) ;;
      rcNr) command=(exe/rc "$tree/src" /p=PC "/targetroot=$tree/rec" /record=1 "/threads=$CORES") ;;
      rcNt) prepare_rcNt > /dev/null
            command=(exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES") ;;
      ninja) command=(ninja -C "$tree") ;;
    esac
    strace_log=logs/strace_${size}_$name.txt
    strace -f -c -o "$strace_log" "${command[@]}" > /dev/null
    # strace -c: "% time seconds usecs/call calls [errors] syscall"; calls is column 4.
    total=$(awk '$NF == "total" { print $4 }' "$strace_log")
    CALLS[$size,$name]=$(awk -v c="$total" -v n="$size" 'BEGIN { printf "%.2f", c / n }')
    TOPCALLS[$size,$name]=$(awk -v n="$size" '$1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" {
        if ($4 >= n / 10) printf "%s %.2f\n", $NF, $4 / n }' "$strace_log" |
      sort -k2,2nr | awk '{ printf "%s`%s` %s", (NR > 1 ? ", " : ""), $1, $2 }')
    # What converting adds (1 % touched): the writes and the futex waits and wakes, in all.
    WRITES[$size,$name]=$(awk '$NF == "write" { print $4 }' "$strace_log")
    FUTEX[$size,$name]=$(awk '$NF == "futex" { print $4 }' "$strace_log")
  done
}

# The trees are named relative to the folder that holds them, as a user names a tree below the
# current folder (a whole path would give every look at a file more folders to walk).
if [[ $TREES != "$OUT" ]]; then
  ln -sfn "$OUT/exe" "$TREES/exe"
  ln -sfn "$OUT/logs" "$TREES/logs"
fi
cd "$TREES"
for size in $SIZES; do
  folders=$((size / 100))
  tree=noop$size
  note "1. no-op pass: $size files in $folders folders"
  if [[ ! -f $tree/.complete ]]; then
    rm -rf "$tree"
    exe/bench_tool tree "$tree" "$folders" 100
    touch "$tree/.complete"
  fi
  names=()
  for name in "${NOOP_NAMES[@]}"; do
    [[ $name == make ]] && ((size > MAKE_MAX)) && continue
    names+=("$name")
  done
  # The commands, output to /dev/null (rc's log file exe/rc_log.log is written as always).
  run_rc1() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" > /dev/null; }
  run_rcN() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" > /dev/null; }
  run_rcNb() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" /balance > /dev/null; }
  run_rc1s() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/summary=logs/summary.json" > /dev/null; }
  run_rcNs() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" "/summary=logs/summary.json" > /dev/null; }
  # The record lives in a target root of its own, so the plain passes stay without one.
  run_rc1r() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/rec" /record=1 > /dev/null; }
  run_rcNr() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/rec" /record=1 "/threads=$CORES" > /dev/null; }
  # 1 % of the sources touched before each run (not timed): rc converts those again (the test
  # converter writes each output), ninja runs their `cp` edges; the rest is up to date.
  prepare_rc1t() { exe/bench_tool touch "$tree" "$TOUCHED_EVERY"; }
  prepare_rcNt() { exe/bench_tool touch "$tree" "$TOUCHED_EVERY"; }
  prepare_ninjat() { exe/bench_tool touch "$tree" "$TOUCHED_EVERY"; }
  # Without rc_log.log (/logfiles): what the main log's writes cost once converters run.
  prepare_rcNtl() { exe/bench_tool touch "$tree" "$TOUCHED_EVERY"; }
  run_rc1t() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" > /dev/null; }
  run_rcNt() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" > /dev/null; }
  run_rcNtl() { exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" /logfiles > /dev/null; }
  run_ninjat() { ninja -C "$tree" > /dev/null; }
  run_base1() { exe/base/rc "$tree/src" /p=PC "/targetroot=$tree/out" > /dev/null; }
  run_base1s() { exe/base/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/summary=logs/summary.json" > /dev/null; }
  run_baseN() { exe/base/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" > /dev/null; }
  run_baseNb() { exe/base/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" /balance > /dev/null; }
  run_baseNs() { exe/base/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" "/summary=logs/summary.json" > /dev/null; }
  run_ninja() { ninja -C "$tree" > /dev/null; }
  run_make() { make -r -s -C "$tree" > /dev/null; }
  run_stat1() { exe/bench_tool statloop "$tree" 1 > /dev/null; }
  run_statN() { exe/bench_tool statloop "$tree" "$CORES" > /dev/null; }

  # Every peer must find everything up to date, or the comparison means nothing (a kept tree is
  # brought up to date first: an earlier run may have left sources touched).
  exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" > "logs/noop${size}_first.txt"
  ninja -C "$tree" > /dev/null
  exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" > "logs/noop$size.txt"
  skipped=$(count_lines 'Skipping .*: File is up to date' "logs/noop$size.txt")
  ((skipped == size)) || fail "rc skipped $skipped of $size files (see $OUT/logs/noop$size.txt)"
  unregistered=$(count_lines 'INFO: key' "logs/noop$size.txt")
  ((unregistered == 0)) || fail "rc reported unregistered keys (see $OUT/logs/noop$size.txt)"
  ninja -C "$tree" -n | grep -q 'no work to do' || fail "ninja has work to do in $tree"
  if ((size <= MAKE_MAX)); then make -r -q -C "$tree" || fail "make has work to do in $tree"; fi
  fresh=$(exe/bench_tool statloop "$tree" 1)
  ((fresh == size)) || fail "the stat loop found $fresh of $size files up to date"
  # The record: made (or brought up to date, after a change of rc or its plug-in) once, then
  # every file must be up to date by it.
  exe/rc "$tree/src" /p=PC "/targetroot=$tree/rec" /record=1 "/threads=$CORES" > "logs/${size}_record_first.txt"
  exe/rc "$tree/src" /p=PC "/targetroot=$tree/rec" /record=1 > "logs/${size}_record.txt"
  skipped=$(count_lines 'Skipping .*: File is up to date' "logs/${size}_record.txt")
  ((skipped == size)) || fail "rc with the record skipped $skipped of $size files (see $OUT/logs/${size}_record.txt)"

  runs=$RUNS
  ((size >= 1000000)) && runs=$BIG_RUNS
  ROUNDS[$size]=$runs
  # The passes with nothing to convert first, then those with 1 % touched: touching sources
  # would leave the record's next pass with files to convert.
  noop_names=()
  touched_names=()
  for name in "${names[@]}"; do
    case $name in
      rc1t|rcNt|rcNtl|ninjat) touched_names+=("$name") ;;
      *) noop_names+=("$name") ;;
    esac
  done
  time_rounds "$size" "$runs" "${noop_names[@]}"
  for name in rc1 rcN rc1r ninja make stat1; do
    [[ $name == make ]] && ((size > MAKE_MAX)) && continue
    case $name in
      rc1) command=(exe/rc "$tree/src" /p=PC "/targetroot=$tree/out") ;;
      rcN) command=(exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES") ;;
      rc1r) command=(exe/rc "$tree/src" /p=PC "/targetroot=$tree/rec" /record=1) ;;
      ninja) command=(ninja -C "$tree") ;;
      make) command=(make -r -s -C "$tree") ;;
      stat1) command=(exe/bench_tool statloop "$tree" 1) ;;
    esac
    /usr/bin/time -v -o "logs/rss_${size}_$name.txt" "${command[@]}" > /dev/null
    RSS[$size,$name]=$(peak_kb "logs/rss_${size}_$name.txt")
  done
  ((size <= STRACE_MAX)) && count_calls "$size" rc1 rcN rc1r rcNr ninja

  touched=$(prepare_rcNt)
  exe/rc "$tree/src" /p=PC "/targetroot=$tree/out" "/threads=$CORES" > "logs/${size}_touched.txt"
  grep -q "^  $touched converted, $((size - touched)) up to date, 0 failed" "logs/${size}_touched.txt" ||
    fail "rc did not convert the $touched files touched (see $OUT/logs/${size}_touched.txt)"
  prepare_ninjat > /dev/null
  edges=$(ninja -C "$tree" -n | grep -c '\] cp ' || true)
  ((edges == touched)) || fail "ninja has $edges edges to run for the $touched sources touched"
  ninja -C "$tree" > /dev/null
  time_rounds "$size" "$runs" "${touched_names[@]}"
  ((size <= STRACE_MAX)) && count_calls "$size" rcNt
  [[ ${RC_BENCH_KEEP:-0} == 1 || -n ${RC_BENCH_TREES:-} ]] || rm -rf "$tree"
done
cd "$OUT"

# ---------------------------------------------------------------------------------------------
# 2. The uneven run: 1,000 files, every name ending in 0.tst (a tenth) costs 20 times the rest.

declare -A UMED
if ((UNEVEN_RUNS > 0)); then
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
for key in "${!USAMPLES[@]}"; do
  # shellcheck disable=SC2086
  UMED[$key]=$(median ${USAMPLES[$key]})
done
fi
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
  echo "\`exe/rc_log.log\`); with \`/record=1\` into a target root of its own that holds the record of"
  echo "every file; \"1 % touched\": before each run the time of every hundredth source is written"
  echo "anew (\`bench_tool touch\`, not timed, then the next second waited for), so rc converts those"
  echo "with the test converter and ninja runs their \`cp\` edges; these rounds come after the others. ninja: one \`cp\` edge per file, its log as after a full build (its own"
  echo "parallelism); make: a pattern rule and one \`all\` target listing every output (timed up to"
  echo "$MAKE_MAX files); the bare loop reads the folders, then \`statx\`es each source and output"
  echo "(bench/BenchTool.cpp). Wall-clock medians of alternating runs, ms (min–max); rounds:"
  echo "$(for size in $SIZES; do printf '%s at %s files, ' "${ROUNDS[$size]}" "$size"; done | sed 's/, $//') (after one warm-up round)."
  echo
  printf '| what |'; for size in $SIZES; do printf ' %s files |' "$size"; done; echo
  printf '|---|'; for size in $SIZES; do printf -- '---:|'; done; echo
  for name in "${NOOP_NAMES[@]}"; do
    printf '| %s |' "${LABEL[$name]}"
    for size in $SIZES; do
      if [[ -n ${MED[$size,$name]:-} ]]; then
        printf ' %s (%s–%s) |' "${MED[$size,$name]}" "${MIN[$size,$name]}" "${MAX[$size,$name]}"
      else
        printf ' – |'
      fi
    done
    echo
  done
  echo
  echo "Ratios of the medians, against the goals (each goal is judged at the sizes it names):"
  echo
  printf '| ratio | goal |'; for size in $SIZES; do printf ' %s |' "$size"; done; echo
  printf '|---|---|'; for size in $SIZES; do printf -- '---:|'; done; echo
  # row <label> <a> <b> [<goal> [<sizes the goal is set at>]]: the median of a over that of b.
  row() {
    local label=$1 a=$2 b=$3 goal=${4:-} at=${5:-}
    printf '| %s | %s |' "$label" "${goal:+≤ $goal}${at:+ at $at}"
    for size in $SIZES; do
      if [[ -z ${MED[$size,$a]:-} || -z ${MED[$size,$b]:-} ]]; then printf ' – |'; continue; fi
      value=$(ratio "${MED[$size,$a]}" "${MED[$size,$b]}")
      if [[ -n $goal && ( -z $at || " $at " == *" $size "* ) ]]; then
        printf ' %s (%s) |' "$value" "$(verdict "$value" "$goal" le)"
      else
        printf ' %s |' "$value"
      fi
    done
    echo
  }
  row "rc one thread / ninja" rc1 ninja 1.0
  row "rc /threads / ninja" rcN ninja 0.12 100000
  row "rc /threads /balance / ninja" rcNb ninja 0.12 100000
  row "rc one thread /summary / rc one thread" rc1s rc1 1.2 "100000 1000000"
  row "rc /threads /summary / rc /threads" rcNs rcN 1.2 "100000 1000000"
  row "rc one thread /record=1 / rc one thread" rc1r rc1 1.15 "100000 1000000"
  row "rc /threads /record=1 / rc /threads" rcNr rcN 1.15 "100000 1000000"
  row "rc one thread, 1 % touched / ninja, 1 % touched" rc1t ninjat
  row "rc /threads, 1 % touched / ninja, 1 % touched" rcNt ninjat
  row "rc /threads, 1 % touched / rc /threads" rcNt rcN
  row "rc /threads /logfiles, 1 % touched / rc /threads, 1 % touched" rcNtl rcNt
  if [[ -n $BASE ]]; then
    row "base build: rc one thread /summary / rc one thread" base1s base1
    row "base build: rc /threads /summary / rc /threads" baseNs baseN
    row "rc one thread / base build's" rc1 base1
    row "rc one thread /summary / base build's" rc1s base1s
    row "rc /threads / base build's" rcN baseN
    row "rc /threads /balance / base build's" rcNb baseNb
    row "rc /threads /summary / base build's" rcNs baseNs
  fi
  row "rc one thread / make" rc1 make
  row "rc one thread / stat loop, one thread" rc1 stat1 1.5
  row "rc /threads / stat loop, $CORES threads" rcN statN 2.0 1000000
  row "rc /threads /balance / stat loop, $CORES threads" rcNb statN 2.0 1000000
  echo
  echo "Peak memory (\`/usr/bin/time -v\`, maximum resident set size), MB and bytes per file:"
  echo
  printf '| what |'; for size in $SIZES; do printf ' %s files |' "$size"; done; echo
  printf '|---|'; for size in $SIZES; do printf -- '---:|'; done; echo
  for name in rc1 rcN rc1r ninja make stat1; do
    printf '| %s |' "${LABEL[$name]}"
    for size in $SIZES; do
      if [[ -n ${RSS[$size,$name]:-} ]]; then
        printf ' %s MB, %s B/file |' "$(mb "${RSS[$size,$name]}")" "$(per_file "${RSS[$size,$name]}" "$size")"
      else
        printf ' – |'
      fi
    done
    echo
  done
  echo
  echo "Goal: rc under 150 bytes per file (the whole process, plug-in and libraries included)."
  echo
  echo "System calls per file (\`strace -f -c\`, all calls of the process divided by the files; calls"
  echo "made at least once per ten files listed; up to $STRACE_MAX files):"
  echo
  for size in $SIZES; do
    ((size <= STRACE_MAX)) || continue
    for name in $STRACE_NAMES; do
      case $name in
        ninja) echo "- $size files, ${LABEL[$name]}: **${CALLS[$size,$name]}** per file — ${TOPCALLS[$size,$name]}" ;;
        rcNt) echo "- $size files, ${LABEL[$name]}: **${CALLS[$size,$name]}** per file, ${WRITES[$size,$name]:-0} \`write\` and ${FUTEX[$size,$name]:-0} \`futex\` calls in all — ${TOPCALLS[$size,$name]}" ;;
        *) echo "- $size files, ${LABEL[$name]}: **${CALLS[$size,$name]}** per file ($(verdict "${CALLS[$size,$name]}" 2.2 le) for rc's goal of 2.2) — ${TOPCALLS[$size,$name]}" ;;
      esac
    done
  done
  echo
  echo "### 2. Uneven run, 1,000 files, a tenth of them 20 times the work"
  echo
  if ((UNEVEN_RUNS == 0)); then
    echo "Not run this time (RC_BENCH_UNEVEN_RUNS=0)."
  else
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
  fi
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
