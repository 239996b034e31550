#!/usr/bin/env bash
# Peak memory of a threaded run over a folder of 16384x16384 textures, with and without a
# smaller memory budget: bench/memory.sh [build-dir] [count].
# The budget must bound the run: workers wait for memory instead of all decoding at once.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
count=${2:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work/src" "$count" <<'PY'
import sys, os
from PIL import Image
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
side = 16384
row = Image.linear_gradient("L").resize((side, 1))
for i in range(count):
    grey = row.resize((side, side))
    image = Image.merge("RGB", (grey, grey.rotate(90), grey.transpose(Image.FLIP_LEFT_RIGHT)))
    image.save(os.path.join(folder, f"big{i}.png"), compress_level=1)
PY
mkdir -p "$work/rc"
cp "$build/bin/rc" "$build/bin/ZurozidoVavidareTexture.dll" "$work/rc/"
printf '[Common]\npresetcfg=presets.ini\n' > "$work/rc/rc.ini"
printf '[Default]\nformat=BC1\nquality=fast\n' > "$work/rc/presets.ini"
for budget in default 4096; do
  option=()
  [ "$budget" = default ] || option=("/memory=$budget")
  rm -rf "$work/out"
  /usr/bin/time -f "budget $budget MB: %M KB peak, %e s" "$work/rc/rc" "$work/src/" /p=PC /threads \
    /targetroot="$work/out" "${option[@]}" </dev/null >"$work/console.txt" 2>"$work/time.txt" || true
  tail -1 "$work/time.txt"
  grep -E "files processed|converted" "$work/console.txt" | tail -1
done
