#!/usr/bin/env bash
# Builds the texture converter's decoder fuzz targets (libFuzzer, clang with ASan and UBSan)
# into build-fuzz/ and runs each for the given seconds (default 600), a few at a time.
#   tools/fuzz.sh [seconds]   e.g. `tools/fuzz.sh 20`, the short CI mode
#   tools/fuzz.sh --seeds     rewrites the seed corpora in converters/texture/fuzz/corpus/
# Each target starts from its seeds and keeps what it finds in build-fuzz/corpus/<format>/;
# a crash leaves its input in build-fuzz/artifacts/<format>/ and makes the script fail.
# RC_FUZZ_JOBS sets how many targets run at once (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."

out=build-fuzz
jobs=${RC_FUZZ_JOBS:-4}
texture=converters/texture
seeds=$texture/fuzz/corpus
# format:extension the target passes (the extension picks TGA, which has no signature)
targets="png:png jpeg:jpg tiff:tif tga:tga bmp:bmp psd:psd hdr:hdr exr:exr"

bash tools/install-packages.sh clang-14 libclang-rt-14-dev libjpeg62-turbo-dev libpng-dev libtiff-dev \
  libopenexr-dev libstb-dev pkg-config

cxx=clang++-14
libraries="OpenEXR libpng libtiff-4 libjpeg"
cflags="-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all \
  -I. -I$texture $(pkg-config --cflags $libraries)"
libs="$(pkg-config --libs $libraries)"
decoders="sources/ImageDecoder sources/DecoderChecks sources/BmpImageDecoder sources/ExrImageDecoder
  sources/HdrImageDecoder sources/JpegImageDecoder sources/PngImageDecoder sources/PsdImageDecoder
  sources/TgaImageDecoder sources/TiffImageDecoder sources/SourceImage sources/SourceReader
  conversion/ConversionMemory"

mkdir -p "$out/obj"
# The decoders, instrumented for coverage once and shared by every target.
pids=()
sources=$(for name in $decoders; do printf '%s ' "$texture/$name"; done)
for source in $sources base/AsciiCase base/TextTrim; do
  name=$(basename "$source")
  $cxx $cflags -fsanitize=fuzzer-no-link -c "$source.cpp" -o "$out/obj/$name.o" &
  pids+=($!)
  if [ ${#pids[@]} -ge 8 ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
done
for pid in "${pids[@]}"; do wait "$pid"; done
objects=$(for name in $decoders AsciiCase TextTrim; do printf '%s ' "$out/obj/$(basename "$name").o"; done)

if [ "${1:-}" = "--seeds" ]; then
  support=$texture/tests/support
  $cxx $cflags -I"$support" "$texture/fuzz/MakeSeeds.cpp" "$support/SourceWriters.cpp" "$support/TestImages.cpp" \
    -o "$out/make-seeds" $libs -lstb -lm
  # Written over, not cleared: inputs that fuzzing found are kept beside the generated ones.
  "$out/make-seeds" "$seeds"
  find "$seeds" -type f | sort
  exit 0
fi

seconds=${1:-600}
for target in $targets; do
  format=${target%%:*}
  extension=${target##*:}
  $cxx $cflags -fsanitize=fuzzer -DRC_FUZZ_EXTENSION="\"$extension\"" "$texture/fuzz/DecodeFuzzer.cpp" $objects \
    -o "$out/fuzz-$format" $libs &
done
wait

run() {
  local format=$1
  mkdir -p "$out/corpus/$format" "$out/artifacts/$format"
  # rss_limit: a decode within the fuzz budget (768 MB of claims) plus the sanitizers' overhead.
  "$out/fuzz-$format" -max_total_time="$seconds" -rss_limit_mb=3072 -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$format/" "$out/corpus/$format" "$seeds/$format" >"$out/fuzz-$format.log" 2>&1
}

status=0
running=()
names=()
for target in $targets; do
  format=${target%%:*}
  run "$format" &
  running+=($!)
  names+=("$format")
  if [ ${#running[@]} -ge "$jobs" ]; then
    wait "${running[0]}" || status=1
    running=("${running[@]:1}")
  fi
done
for pid in "${running[@]}"; do wait "$pid" || status=1; done

for target in $targets; do
  format=${target%%:*}
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/fuzz-$format.log" | grep -o '[0-9]*$' || echo "?")
  crashes=$(find "$out/artifacts/$format" -type f | wc -l)
  echo "fuzz-$format: $execs runs in ${seconds}s, $crashes crash files (log: $out/fuzz-$format.log)"
done
exit $status
