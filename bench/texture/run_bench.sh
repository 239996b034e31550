#!/usr/bin/env bash
# Compares the texture converter (run through rc) with ImageMagick's DDS writer on the example
# textures: throughput for one file and for whole sets, and quality (PSNR of the top level
# against the source, every output decoded by the same decoder).
#
#   bench/texture/run_bench.sh [build folder] [scale] [repetitions]
#
# The build folder needs bin/rc, bin/ZurozidoVavidareTexture.dll and examples/rc_example_assets
# (ninja -C <build> rc rc_texture_plugin rc_example_assets). Scale multiplies the sides of the
# example textures (default 4: up to 1024x1024). Prints Markdown tables.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
scale=${2:-4}
repetitions=${3:-3}
threads=$(nproc)
magick=${MAGICK:-$(command -v convert-im6.q16 || command -v convert)}
identify=${IDENTIFY:-$(command -v identify-im6.q16 || command -v identify)}

for tool in "$build/bin/rc" "$build/bin/ZurozidoVavidareTexture.dll" "$build/examples/rc_example_assets"; do
  [[ -e $tool ]] || { echo "missing $tool (build rc, rc_texture_plugin and rc_example_assets first)" >&2; exit 1; }
done
[[ -n $magick ]] || { echo "ImageMagick is missing (apt-get install -y imagemagick)" >&2; exit 1; }

work=$(mktemp -d /tmp/texture-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The example textures, larger.
"$build/examples/rc_example_assets" --scale="$scale" "$work/assets"

# PSNR helper: the test suite's DDS decoder and the converter's own source decoders.
texture="$repo/converters/texture"
g++ -std=c++20 -O2 -I"$repo/include" -I"$texture" -I"$texture/tests/support" "$here/DdsPsnr.cpp" \
  "$texture/tests/support/DdsReader.cpp" "$texture/tests/support/TestImages.cpp" \
  "$build/converters/texture/librc_texture.a" "$build/base/librc_base.a" $(pkg-config --libs OpenEXR libpng libtiff-4) \
  -ljpeg /usr/lib/x86_64-linux-gnu/libstb.a -lm -lpthread -o "$work/dds_psnr"

# rc reads its settings beside the executable: a private copy with one preset per format.
mkdir -p "$work/rc"
cp "$build/bin/rc" "$build/bin/ZurozidoVavidareTexture.dll" "$work/rc/"
printf '[Common]\npresetcfg=bench_presets.ini\n' > "$work/rc/rc.ini"
cat > "$work/rc/bench_presets.ini" <<'EOF'
[BC1]
format=BC1
[BC3]
format=BC3
[RGBA8]
format=RGBA8
[BC4]
format=BC4
srgb=0
[BC5]
format=BC5
srgb=0
normalmap=1
EOF

declare -A sets=(
  [BC1]="environment/stone_wall.tif environment/grass.jpg environment/sky_gradient.tga props/crate_diff.png props/sign_npot.tif ui/logo.jpg"
  [BC3]="props/fence_alpha.png ui/button_ui.png icon.tga"
  [RGBA8]="environment/stone_wall.tif environment/grass.jpg environment/sky_gradient.tga props/crate_diff.png props/sign_npot.tif ui/logo.jpg props/fence_alpha.png ui/button_ui.png icon.tga"
  [BC4]="environment/rust_mask.tga"
  [BC5]="environment/stone_wall_ddn.png props/crate_ddn.tif"
)
declare -A channels=([BC1]=rgb [BC3]=rgba [RGBA8]=rgba [BC4]=r [BC5]=rg)
declare -A magickCompression=([BC1]=dxt1 [BC3]=dxt5 [RGBA8]=none)

# One folder of sources per format, so one rc run converts exactly that set.
for format in "${!sets[@]}"; do
  for file in ${sets[$format]}; do
    mkdir -p "$work/sets/$format/$(dirname "$file")"
    cp "$work/assets/$file" "$work/sets/$format/$file"
  done
done

now() { date +%s.%N; }
# Best (smallest) wall time in seconds of `repetitions` runs of the command.
best_time() {
  local best="" start end elapsed
  for ((i = 0; i < repetitions; ++i)); do
    start=$(now)
    "$@" > /dev/null 2>&1
    end=$(now)
    elapsed=$(echo "$end - $start" | bc -l)
    if [[ -z $best ]] || (($(echo "$elapsed < $best" | bc -l))); then best=$elapsed; fi
  done
  printf '%.3f' "$best"
}

rc_set() {  # format, threads (1: none asked for)
  local option=()
  (($2 > 1)) && option=("/threads=$2")
  "$work/rc/rc" "$work/sets/$1/" /p=PC "/preset=$1" /refresh "${option[@]}" "/targetroot=$work/out/rc/$1"
}
magick_one() {  # compression, source file, output file
  mkdir -p "$(dirname "$3")"
  # shellcheck disable=SC2086  # MAGICK_EXTRA holds several words on purpose
  "$magick" "$2" -define "dds:compression=$1" ${MAGICK_EXTRA:-} "$3"
}
export -f magick_one
export magick
# shellcheck disable=SC2016  # the single-quoted command is expanded by the inner shell
magick_set() {  # format, parallel jobs, output root
  export MAGICK_EXTRA=${MAGICK_EXTRA:-}
  (cd "$work/sets/$1" && find . -type f | sed 's|^\./||' | sort) |
    xargs -P "$2" -I{} bash -c 'magick_one "$0" "$1/$3" "$2/${3%.*}.dds"' \
      "${magickCompression[$1]}" "$work/sets/$1" "$3/$1" {}
}

# Mean PSNR over a set; identical outputs (999 dB) are counted apart ("exact n/m").
mean_psnr() {  # format, output root
  local total=0 count=0 exact=0 value file
  for file in ${sets[$1]}; do
    value=$("$work/dds_psnr" "$work/assets/$file" "$2/$1/${file%.*}.dds" "${channels[$1]}")
    if [[ $value == 999.00 ]]; then
      exact=$((exact + 1))
    else
      total=$(echo "$total + $value" | bc -l)
      count=$((count + 1))
    fi
  done
  if ((count == 0)); then
    printf 'exact %d/%d' "$exact" "$exact"
  elif ((exact > 0)); then
    printf '%.2f (exact %d/%d)' "$(echo "$total / $count" | bc -l)" "$exact" "$((exact + count))"
  else
    printf '%.2f' "$(echo "$total / $count" | bc -l)"
  fi
}

megapixels() {  # format
  local total=0 file size
  for file in ${sets[$1]}; do
    size=$("$identify" -format '%w*%h' "$work/assets/$file")
    total=$((total + size))
  done
  echo "$total"
}

rate() { printf '%.1f' "$(echo "$1 / 1000000 / $2" | bc -l)"; }

echo "Machine: $(nproc) logical processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "ImageMagick: $("$magick" -version | head -1)"
echo "Scale $scale, best of $repetitions runs; rc with /threads=$threads and without /threads; ImageMagick one process per file, one after another and $threads at once."
echo
echo "### Whole sets"
echo
echo "| format | files | MPixel | rc $threads threads s | rc 1 thread s | IM sequential s | IM $threads parallel s | rc/IM speed (parallel vs parallel) | PSNR rc dB | PSNR IM dB |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for format in BC1 BC3 RGBA8 BC4 BC5; do
  pixels=$(megapixels "$format")
  files=$(wc -w <<< "${sets[$format]}")
  rcThreads=$(best_time rc_set "$format" "$threads")
  rcSingle=$(best_time rc_set "$format" 1)
  psnrRc=$(mean_psnr "$format" "$work/out/rc")
  if [[ -n ${magickCompression[$format]:-} ]]; then
    imSequential=$(best_time magick_set "$format" 1 "$work/out/magick")
    imParallel=$(best_time magick_set "$format" "$threads" "$work/out/magick")
    psnrIm=$(mean_psnr "$format" "$work/out/magick")
    ratio=$(printf '%.1fx' "$(echo "$imParallel / $rcThreads" | bc -l)")
  else
    imSequential="-"; imParallel="-"; psnrIm="no writer"; ratio="-"
  fi
  printf '| %s | %s | %.1f | %s | %s | %s | %s | %s | %s | %s |\n' "$format" "$files" \
    "$(echo "$pixels / 1000000" | bc -l)" "$rcThreads" "$rcSingle" "$imSequential" "$imParallel" "$ratio" "$psnrRc" "$psnrIm"
done

echo
echo "### ImageMagick's cluster fit (its slower, higher-quality DXT mode), one file at a time"
echo
echo "(Run one process at a time: cluster fit already uses every core through OpenMP, and several"
echo "at once slow each other down by far more than their number.)"
echo
echo "| file | format | IM cluster-fit s | PSNR IM cluster-fit dB | rc s | PSNR rc dB |"
echo "|---|---|---|---|---|---|"
for pair in "environment/stone_wall.tif BC1" "props/fence_alpha.png BC3"; do
  read -r file format <<< "$pair"
  output="$work/out/magick-cluster/$format/${file%.*}.dds"
  start=$(now)
  MAGICK_EXTRA="-define dds:cluster-fit=true" magick_one "${magickCompression[$format]}" "$work/sets/$format/$file" "$output"
  elapsed=$(printf '%.3f' "$(echo "$(now) - $start" | bc -l)")
  single() { "$work/rc/rc" "$work/sets/$format/$file" /p=PC "/preset=$format" /refresh "/targetroot=$work/out/single"; }
  rcTime=$(best_time single)
  printf '| %s | %s | %s | %s | %s | %s |\n' "$file" "$format" "$elapsed" \
    "$("$work/dds_psnr" "$work/assets/$file" "$output" "${channels[$format]}")" "$rcTime" \
    "$("$work/dds_psnr" "$work/assets/$file" "$work/out/single/$(basename "${file%.*}").dds" "${channels[$format]}")"
done

echo
echo "### The whole example tree with the example presets (rc only: formats differ per file)"
echo
mkdir -p "$work/rc-examples"
cp "$build/bin/rc" "$build/bin/ZurozidoVavidareTexture.dll" "$repo/examples/rc.ini" "$repo/examples/rc_presets.ini" "$work/rc-examples/"
tree_run() {  # threads (1: none asked for)
  local option=()
  (($1 > 1)) && option=("/threads=$1")
  "$work/rc-examples/rc" "$work/assets/" /p=PC /refresh "${option[@]}" "/targetroot=$work/out/tree"
}
treePixels=0
while read -r file; do
  treePixels=$((treePixels + $("$identify" -format '%w*%h' "$file")))
done < <(find "$work/assets" -type f | sort)
treeThreads=$(best_time tree_run "$threads")
treeSingle=$(best_time tree_run 1)
echo "| files | MPixel | rc $threads threads s | rc 1 thread s | MPixel/s ($threads threads) |"
echo "|---|---|---|---|---|"
printf '| %s | %.1f | %s | %s | %s |\n' "$(find "$work/assets" -type f | wc -l)" "$(echo "$treePixels / 1000000" | bc -l)" \
  "$treeThreads" "$treeSingle" "$(rate "$treePixels" "$treeThreads")"

echo
echo "### Single file (one process, whole pipeline: read, decode, mips, encode, write)"
echo
echo "| file | format | rc s | IM s | rc speed-up |"
echo "|---|---|---|---|---|"
for pair in "environment/stone_wall.tif BC1" "props/fence_alpha.png BC3" "environment/grass.jpg RGBA8"; do
  read -r file format <<< "$pair"
  single() { "$work/rc/rc" "$work/sets/$format/$file" /p=PC "/preset=$format" /refresh "/targetroot=$work/out/single"; }
  rcTime=$(best_time single)
  imTime=$(best_time magick_one "${magickCompression[$format]}" "$work/sets/$format/$file" "$work/out/single-magick/${file%.*}.dds")
  printf '| %s | %s | %s | %s | %.1fx |\n' "$file" "$format" "$rcTime" "$imTime" "$(echo "$imTime / $rcTime" | bc -l)"
done
