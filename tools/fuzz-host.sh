#!/usr/bin/env bash
# Builds the host's libFuzzer targets (ini reader, command line, preset file, cache manifest)
# with clang and runs each for the seconds given (default 60), side by side, each on its own copy of its seed
# corpus (tests/fuzz/corpus/<name>/), so the tree's seeds only change by hand. A crash leaves
# its input in build-fuzz-host/findings/<name>/; add it to the corpus once mended.
#   bash tools/fuzz-host.sh 600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build_dir=${RC_FUZZ_BUILD:-build-fuzz-host}

bash tools/install-packages.sh cmake ninja-build clang-14 libclang-rt-14-dev libtiff-dev libstb-dev

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DRC_FUZZ=ON -DRC_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
targets=(ini commandline preset manifest)
ninja -C "$build_dir" -j8 "${targets[@]/#/fuzz_}"

status=0
pids=()
for name in "${targets[@]}"; do
  work="$build_dir/corpus/$name"
  findings="$build_dir/findings/$name"
  rm -rf "$work"
  mkdir -p "$work" "$findings"
  cp tests/fuzz/corpus/"$name"/* "$work"/
  "$build_dir/bin/fuzz_$name" "$work" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1 >"$build_dir/fuzz_$name.log" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build_dir/fuzz_$name.log" | grep -o '[0-9]*$' || echo "?")
  echo "fuzz_$name: $result, $runs runs in ${seconds}s (log: $build_dir/fuzz_$name.log)"
done
exit $status
