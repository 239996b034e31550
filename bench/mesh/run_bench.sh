#!/usr/bin/env bash
# Compares the mesh converter (run through rc) with gltfpack, meshoptimizer's own tool, on
# Assimp's test models (the glTF and OBJ ones, which gltfpack reads) and on larger meshes made
# from them by subdivision: the vertex cache miss ratio of the output (both read back by Assimp,
# 16-entry FIFO cache), the size with quantization and compression, and the time per model.
#
#   bench/mesh/run_bench.sh [build folder] [repetitions]
#
# The build folder needs bin/rc, bin/ZurozidoVavidareMesh.dll and bin/rc-mesh-import. Timings take the lock
# /tmp/rc-bench.lock (benchmarks on this machine take turns). Prints Markdown tables.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
repetitions=${2:-5}
models=/usr/share/assimp/models

bash "$repo/tools/install-packages.sh" gltfpack assimp-testmodels libassimp-dev libmeshoptimizer-dev
for tool in "$build/bin/rc" "$build/bin/ZurozidoVavidareMesh.dll" "$build/bin/rc-mesh-import"; do
  [[ -e $tool ]] || { echo "missing $tool (build rc and rc_mesh_plugin first)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/mesh-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 "$here/MeshBench.cpp" -o "$work/mesh_bench" -lassimp -lmeshoptimizer
g++ -std=c++20 -O2 -I"$repo/converters/mesh" "$here/SpawnBench.cpp" "$repo/converters/mesh/system/ChildProcess.cpp" \
  -o "$work/spawn_bench" -pthread

# The models, each with the files it reads, in a folder of its own.
mkdir -p "$work/models"
copy_model() {  # <folder below the test models> <file> <name>
  mkdir -p "$work/models/$3"
  cp -r "$models/$1"/. "$work/models/$3/"
  find "$work/models/$3" -type f ! -name "$2" ! -name '*.bin' ! -name '*.mtl' ! -name '*.png' ! -name '*.jpg' -delete
  echo "$3/$2"
}
list=()
list+=("$(copy_model glTF2/BoxTextured-glTF BoxTextured.gltf box)")
list+=("$(copy_model glTF2/2CylinderEngine-glTF-Binary 2CylinderEngine.glb engine)")
list+=("$(copy_model OBJ spider.obj spider)")
list+=("$(copy_model OBJ WusonOBJ.obj wuson)")
mkdir -p "$work/models/made"
"$work/mesh_bench" make "$models/PLY/Wuson.ply" "$work/models/made/wuson_scan_x4.obj" 1
"$work/mesh_bench" make "$models/PLY/Wuson.ply" "$work/models/made/wuson_scan_x16.obj" 2
"$work/mesh_bench" make "$models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb" "$work/models/made/engine_x16.obj" 2
list+=(made/wuson_scan_x4.obj made/wuson_scan_x16.obj made/engine_x16.obj)

# rc reads its settings beside the executable: a private copy with the two presets compared.
mkdir -p "$work/rc"
cp "$build/bin/rc" "$build/bin/ZurozidoVavidareMesh.dll" "$build/bin/rc-mesh-import" "$work/rc/"
printf '[Common]\npresetcfg=presets.ini\n' >"$work/rc/rc.ini"
printf '[Plain]\n\n[Packed]\nquantize=1\ncompress=1\n' >"$work/rc/presets.ini"

rc_convert() {  # <model> <preset> <output folder> <threads>
  "$work/rc/rc" "$work/models/$1" /p=PC /targetroot="$3/$(dirname "$1")" /preset="$2" /refresh /threads="$4" /quiet >/dev/null
}
gltfpack_convert() {  # <model> <output folder> <options...>
  local model=$1 out=$2
  shift 2
  mkdir -p "$out/$(dirname "$model")"
  gltfpack -i "$work/models/$model" -o "$out/${model%.*}.glb" "$@" >/dev/null
}
# The median wall time in milliseconds of a command, run `repetitions` times after one warm-up.
median_ms() {
  "$@"
  local times=()
  for _ in $(seq "$repetitions"); do
    local start end
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((repetitions + 1) / 2))p"
}
size() { stat -c %s "$1"; }

exec 9>/tmp/rc-bench.lock
flock 9

echo "| model | triangles | ACMR source | ACMR rc | ACMR gltfpack | size rc | size gltfpack -noq | size rc q+c | size gltfpack -c, 16-bit | rc / gltfpack q+c | size gltfpack -c (defaults) | ms rc | ms gltfpack |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for model in "${list[@]}"; do
  stem=${model%.*}
  rc_convert "$model" Plain "$work/rc-plain" 1
  rc_convert "$model" Packed "$work/rc-packed" 1
  gltfpack_convert "$model" "$work/gp-plain" -noq
  gltfpack_convert "$model" "$work/gp-packed16" -c -vp 16 -vt 16
  gltfpack_convert "$model" "$work/gp-packed" -c
  read -r triangles acmr_rc < <("$work/mesh_bench" acmr "$work/rc-plain/$stem.glb")
  read -r _ acmr_gp < <("$work/mesh_bench" acmr "$work/gp-plain/$stem.glb")
  # The source's own order, as Assimp reads it (an OBJ's vertices are per face corner there).
  read -r _ acmr_source < <("$work/mesh_bench" acmr "$work/models/$model" || echo "- -")
  ms_rc=$(median_ms rc_convert "$model" Packed "$work/rc-packed" 1)
  ms_gp=$(median_ms gltfpack_convert "$model" "$work/gp-packed16" -c -vp 16 -vt 16)
  packed_rc=$(size "$work/rc-packed/$stem.glb")
  packed_gp=$(size "$work/gp-packed16/$stem.glb")
  ratio=$(awk -v a="$packed_rc" -v b="$packed_gp" 'BEGIN { printf "%.3f", a / b }')
  echo "| $model | $triangles | $acmr_source | $acmr_rc | $acmr_gp | $(size "$work/rc-plain/$stem.glb") |" \
    "$(size "$work/gp-plain/$stem.glb") | $packed_rc | $packed_gp | $ratio | $(size "$work/gp-packed/$stem.glb") | $ms_rc | $ms_gp |"
done

echo
echo "All models at once (rc over the folder, gltfpack one model after the other), median ms:"
all_gltfpack() { for model in "${list[@]}"; do gltfpack_convert "$model" "$work/gp-all" -c -vp 16 -vt 16; done; }
all_rc() {
  "$work/rc/rc" "$work/models" /p=PC /targetroot="$work/rc-all" /preset=Packed /refresh /threads="$1" /quiet >/dev/null
}
echo "| rc /threads=1 | rc /threads=$(nproc) | gltfpack |"
echo "|---|---|---|"
echo "| $(median_ms all_rc 1) | $(median_ms all_rc "$(nproc)") | $(median_ms all_gltfpack) |"

echo
echo "Starting the import's process, ms per start (a small OBJ imported by the helper; /bin/true"
echo "by posix_spawn; fork of a process holding that memory), with and without 14 threads allocating:"
echo "| memory held | threads | helper's import | posix_spawn | fork |"
echo "|---|---|---|---|---|"
for held in 0 500 2000; do
  for threads in 0 14; do
    read -r helper spawn forked < <("$work/spawn_bench" "$work/rc/rc-mesh-import" "$work/models/spider/spider.obj" 50 "$held" "$threads")
    echo "| $held MB | $threads | $helper | $spawn | $forked |"
  done
done
