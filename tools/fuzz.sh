#!/usr/bin/env bash
# Builds the converters' fuzz targets (libFuzzer, clang with ASan and UBSan): the texture
# converter's decoders and the mesh converter's import entry, into build-fuzz/, and runs each for
# the given seconds (default 600), a few at a time.
#   tools/fuzz.sh [seconds]   e.g. `tools/fuzz.sh 20`, the short CI mode
#   tools/fuzz.sh --seeds     rewrites the seed corpora in converters/*/fuzz/corpus/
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
mesh=converters/mesh
mesh_seeds=$mesh/fuzz/corpus
# The mesh target, one per format the import reads (the extension picks the reader).
mesh_targets="glb gltf obj fbx dae"

bash tools/install-packages.sh clang-14 libclang-rt-14-dev libjpeg62-turbo-dev libpng-dev libtiff-dev \
  libopenexr-dev libstb-dev pkg-config libassimp-dev libtinyobjloader-dev libmeshoptimizer-dev nlohmann-json3-dev assimp-testmodels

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

# The mesh converter's import, optimisation and writing (Assimp and meshoptimizer are Debian's
# uninstrumented builds: their crashes are caught, coverage guides through our code).
mesh_units="$mesh/IsolatedImport $mesh/system/ChildProcess $mesh/system/HelperProcess $mesh/ModelFormats $mesh/ModelWire $mesh/ModelFileSystem $mesh/ModelImport $mesh/ModelAnimationImport $mesh/ObjReader $mesh/MeshTangents $mesh/ImporterMessages $mesh/MeshConversion $mesh/MeshNormals $mesh/MeshOptimiser $mesh/MeshQuantization
  $mesh/ModelHierarchy $mesh/ModelSpace $mesh/GlbWriter $mesh/MeshFiles $texture/threads/TilePool"
mesh_cflags="$cflags -I$mesh -I$texture -Iconverters -Iinclude"
mkdir -p "$out/obj/mesh"
pids=()
for source in $mesh_units; do
  $cxx $mesh_cflags -fsanitize=fuzzer-no-link -c "$source.cpp" -o "$out/obj/mesh/$(basename "$source").o" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
mesh_objects="$(for source in $mesh_units; do printf '%s ' "$out/obj/mesh/$(basename "$source").o"; done) $out/obj/AsciiCase.o"

if [ "${1:-}" = "--seeds" ]; then
  support=$texture/tests/support
  $cxx $cflags -I"$support" "$texture/fuzz/MakeSeeds.cpp" "$support/SourceWriters.cpp" "$support/TestImages.cpp" \
    -o "$out/make-seeds" $libs -lstb -lm
  # Written over, not cleared: inputs that fuzzing found are kept beside the generated ones.
  "$out/make-seeds" "$seeds"
  $cxx $mesh_cflags -I$mesh/tests/support "$mesh/fuzz/MakeSeeds.cpp" "$mesh/tests/support/MeshFixtures.cpp" \
    -o "$out/make-mesh-seeds"
  "$out/make-mesh-seeds" "$mesh_seeds"
  find "$seeds" "$mesh_seeds" -type f | sort
  exit 0
fi

seconds=${1:-600}
for target in $targets; do
  format=${target%%:*}
  extension=${target##*:}
  $cxx $cflags -fsanitize=fuzzer -DRC_FUZZ_EXTENSION="\"$extension\"" "$texture/fuzz/DecodeFuzzer.cpp" $objects \
    -o "$out/fuzz-$format" $libs &
done
# The import helper the targets start, beside them (built as the converter's is).
$cxx $mesh_cflags "$mesh/ImportHelper.cpp" $mesh_objects -o "$out/rc-mesh-import" -lassimp -lmeshoptimizer &
for extension in $mesh_targets; do
  $cxx $mesh_cflags -fsanitize=fuzzer -DRC_FUZZ_EXTENSION="\"$extension\"" "$mesh/fuzz/ImportFuzzer.cpp" $mesh_objects \
    -o "$out/fuzz-mesh-$extension" -lassimp -lmeshoptimizer &
done
wait

# Assimp's own test models of each format join the committed seeds (small ones only).
for extension in $mesh_targets; do
  mkdir -p "$out/seeds/mesh-$extension"
  find /usr/share/assimp/models -iname "*.$extension" -size -200k -exec cp {} "$out/seeds/mesh-$extension/" \; 2>/dev/null || true
done

run() {
  local format=$1 seed
  case $format in
    mesh-*) seed="$out/seeds/$format"; [ -d "$mesh_seeds/${format#mesh-}" ] && seed+=" $mesh_seeds/${format#mesh-}" ;;
    *) seed="$seeds/$format" ;;
  esac
  # Assimp leaks a little on some of its error paths (its code, not instrumented here): leaks
  # are not what the mesh targets look for.
  local leaks=1
  case $format in mesh-*) leaks=0 ;; esac
  mkdir -p "$out/corpus/$format" "$out/artifacts/$format"
  # rss_limit: a decode within the fuzz budget (768 MB of claims) plus the sanitizers' overhead.
  # shellcheck disable=SC2086
  "$out/fuzz-$format" -max_total_time="$seconds" -rss_limit_mb=3072 -timeout=30 -print_final_stats=1 -detect_leaks=$leaks \
    -artifact_prefix="$out/artifacts/$format/" "$out/corpus/$format" $seed >"$out/fuzz-$format.log" 2>&1
}

formats="$(for target in $targets; do printf '%s ' "${target%%:*}"; done)"
formats+="$(for extension in $mesh_targets; do printf 'mesh-%s ' "$extension"; done)"

status=0
running=()
names=()
for format in $formats; do
  run "$format" &
  running+=($!)
  names+=("$format")
  if [ ${#running[@]} -ge "$jobs" ]; then
    wait "${running[0]}" || status=1
    running=("${running[@]:1}")
  fi
done
for pid in "${running[@]}"; do wait "$pid" || status=1; done

for format in $formats; do
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/fuzz-$format.log" | grep -o '[0-9]*$' || echo "?")
  crashes=$(find "$out/artifacts/$format" -type f | wc -l)
  echo "fuzz-$format: $execs runs in ${seconds}s, $crashes crash files (log: $out/fuzz-$format.log)"
done
exit $status
