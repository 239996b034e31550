#!/usr/bin/env bash
# BC6H on real HDR images nobody here made (the world lights Debian's blender-data ships,
# OpenEXR), one run, side by side:
#   1. whole rc runs, top level only (mipmaps=0), fast and thorough, one thread: seconds (best of
#      the repetitions, interleaved with the other build's runs) and quality (bc6h_bench quality:
#      multi-exposure PSNR, log2 PSNR, share of two-region blocks, by the tests' decoder);
#   2. the encoder in-process, one thread: megapixels per second (bc6h_bench speed).
# With a second build folder (another revision of rc, e.g. the one before a change to the
# encoder) its rc runs beside this build's on the same files.
# Usage: bench/texture/run_bc6h_bench.sh [build folder] [other build folder] [repetitions]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
other=${2:-}
[[ -n $other ]] && other=$(cd "$other" && pwd)
repetitions=${3:-3}
bash "$repo/tools/install-packages.sh" blender-data bc

work=$(mktemp -d /tmp/bc6h-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
lights=/usr/share/blender/datafiles/studiolights/world
images=(city courtyard forest interior night studio sunrise sunset)

texture="$repo/converters/texture"
g++ -std=c++20 -O2 -I"$repo/include" -I"$texture" -I"$texture/tests/support" "$here/Bc6hBench.cpp" \
  "$texture/tests/support/BcDecoders.cpp" "$texture/tests/support/TestImages.cpp" \
  "$build/converters/texture/librc_texture.a" "$build/base/librc_base.a" $(pkg-config --libs OpenEXR libpng libtiff-4) \
  -ljpeg /usr/lib/x86_64-linux-gnu/libstb.a -lm -lpthread -o "$work/bc6h_bench"

setup() {  # setup <folder> <build>
  mkdir -p "$1/src" "$1/out"
  cp "$2/bin/rc" "$2/bin/ZurozidoVavidareTexture.dll" "$1/"
  printf '[Common]\npresetcfg=p.ini\n[PC]\n' > "$1/rc.ini"
  printf '[thorough]\nformat=BC6H\nmipmaps=0\n[fast]\nformat=BC6H\nmipmaps=0\nquality=fast\n' > "$1/p.ini"
  for name in "${images[@]}"; do cp "$lights/$name.exr" "$1/src/"; done
}
setup "$work/new" "$build"
[[ -n $other ]] && setup "$work/old" "$other"

now() { date +%s.%N; }
# run <folder> <preset> <image>: seconds of one whole rc run on one thread
run() {
  local start end
  start=$(now)
  (cd "$1" && ./rc "src/$3.exr" /p=PC /preset="$2" /threads=1 /refresh /targetroot=out >/dev/null)
  end=$(now)
  echo "$end - $start" | bc
}
best() { printf '%s\n' "$@" | sort -g | head -1; }

echo "# BC6H on blender-data's world lights ($(date -u +%F), $(nproc) logical processors, load $(cut -d' ' -f1 /proc/loadavg))"
echo
echo "| image | size | encoder | multi-exposure PSNR dB | log2 PSNR dB | two-region blocks % | rc run s (1 thread) |"
echo "|---|---|---|---|---|---|---|"
builds=(new)
[[ -n $other ]] && builds=(old new)
for name in "${images[@]}"; do
  for preset in fast thorough; do
    declare -A times=()
    for ((r = 0; r < repetitions; ++r)); do
      for b in "${builds[@]}"; do times[$b]+="$(run "$work/$b" "$preset" "$name") "; done
    done
    for b in "${builds[@]}"; do
      read -r size me logp two < <("$work/bc6h_bench" quality "$lights/$name.exr" "$work/$b/out/$name.dds")
      label="rc $preset"
      [[ -n $other ]] && label="rc $b $preset"
      # shellcheck disable=SC2086
      echo "| $name | $size | $label | $me | $logp | $two | $(best ${times[$b]}) |"
    done
    unset times
  done
done
echo
echo "In-process encoder (this build), one thread, megapixels per second of the top level:"
echo
echo "| image | fast | thorough |"
echo "|---|---|---|"
for name in "${images[@]}"; do
  fast=$("$work/bc6h_bench" speed fast "$lights/$name.exr" | cut -d' ' -f5)
  thorough=$("$work/bc6h_bench" speed thorough "$lights/$name.exr" | cut -d' ' -f5)
  echo "| $name | $fast | $thorough |"
done
