#!/usr/bin/env bash
# Peak memory of threaded texture runs with the heap as rc sets it up (two arenas, large blocks
# mapped on their own) and with glibc's defaults (GLIBC_TUNABLES set: rc leaves the heap alone),
# side by side: bench/heap.sh [build-dir].
#   small: 60 PNGs of 2048x2048, /threads=15 /memory=100
#   full:  200 PNGs of 2048x2048 and three of 8192x8192, /memory=256 (threads: every core)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work" <<'PY'
import sys, os
from PIL import Image
work = sys.argv[1]
def gradient(side):
    row = Image.linear_gradient("L").resize((side, 1))
    grey = row.resize((side, side))
    return Image.merge("RGB", (grey, grey.rotate(90), grey.transpose(Image.FLIP_LEFT_RIGHT)))
small = gradient(2048)
large = gradient(8192)
for name, count, big in (("small", 60, 0), ("full", 200, 3)):
    folder = os.path.join(work, name)
    os.makedirs(folder)
    for i in range(count):
        small.save(os.path.join(folder, f"t{i:03}.png"), compress_level=1)
    for i in range(big):
        large.save(os.path.join(folder, f"big{i}.png"), compress_level=1)
PY
mkdir -p "$work/rc"
cp "$build/bin/rc" "$build/bin/ZurozidoVavidareTexture.dll" "$work/rc/"
printf '[Common]\npresetcfg=presets.ini\n' > "$work/rc/rc.ini"
printf '[Default]\nformat=BC1\nquality=fast\n' > "$work/rc/presets.ini"
run() {  # name, heap (rc | glibc), options...
  local name=$1 heap=$2
  shift 2
  rm -rf "$work/out"
  local tunables=()
  [ "$heap" = glibc ] && tunables=(env GLIBC_TUNABLES=glibc.malloc.perturb=0)
  "${tunables[@]}" /usr/bin/time -f "%M %e" "$work/rc/rc" "$work/$name/" /p=PC /targetroot="$work/out" \
    "$@" </dev/null >"$work/console.txt" 2>"$work/time.txt" || true
  read -r peak seconds < <(tail -1 "$work/time.txt")
  local done
  done=$(grep -cE "^ *(1?[0-9]+> )?  ?File='" "$work/console.txt" || true)
  printf '%-6s %-6s %-26s %8d KB peak %7.2f s  %s files converted\n' "$name" "$heap" "$*" \
    "$peak" "$seconds" "$done"
}
for heap in rc glibc; do
  run small "$heap" /threads=15 /memory=100
  run full "$heap" /threads /memory=256
done
# The fixed overhead: a run with nothing to convert.
mkdir -p "$work/empty"
run empty rc /threads
