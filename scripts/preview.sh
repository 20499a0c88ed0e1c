#!/usr/bin/env bash
# Renders a model file to a PNG picture: ardune --gltf, then f3d on a headless X server.
#   bash scripts/preview.sh MODEL.gmf PICTURE.png [WIDTH,HEIGHT]
# MODEL may be either form: a text model is compiled with belmire first. A model with no faces
# has nothing to draw, and says so. Installs f3d and xvfb when they are missing
# (scripts/view_tools.sh) and builds the programs when build/release has none. Textures are not
# drawn: the model names its texture files, which are not here; surfaces show their materials'
# colours.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 MODEL.gmf PICTURE.png [WIDTH,HEIGHT]" >&2
  exit 2
fi
model=$1
picture=$2
resolution=${3:-800,600}
root=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$model" ] || { echo "$0: $model: no such file" >&2; exit 1; }
# The picture's place is checked before anything is rendered.
folder=$(dirname "$picture")
[ -d "$folder" ] || { echo "$0: $picture: the folder $folder does not exist" >&2; exit 1; }
[ -w "$folder" ] || { echo "$0: $picture: the folder $folder cannot be written" >&2; exit 1; }
[ ! -d "$picture" ] || { echo "$0: $picture is a folder" >&2; exit 1; }
bash "$root/scripts/view_tools.sh"
ardune=${GMF_ARDUNE:-$root/build/release/ardune}
belmire=${GMF_BELMIRE:-$root/build/release/belmire}
if [ ! -x "$ardune" ] || [ ! -x "$belmire" ]; then
  bash "$root/scripts/build.sh" release >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A text model (it begins with GMA, after a byte-order mark perhaps) is compiled first.
if head -c 6 "$model" | sed 's/^\xEF\xBB\xBF//' | grep -q '^GMA'; then
  "$belmire" --quiet --no "$model" "$work/model.gmf" >"$work/belmire.out" 2>&1 || {
    cat "$work/belmire.out" >&2
    exit 1
  }
  model=$work/model.gmf
fi
"$ardune" --info "$model" >"$work/info.out" 2>&1 || {
  cat "$work/info.out" >&2
  exit 1
}
if grep -q '^Totals: .* 0 faces,' "$work/info.out"; then
  echo "$0: $1: nothing to draw (the model has no faces)" >&2
  exit 1
fi
"$ardune" --quiet --gltf "$model" "$work/model.glb" 2>/dev/null >"$work/ardune.out" || {
  cat "$work/ardune.out" >&2
  exit 1
}
# Light grey background, the model seen from above the front, lit by f3d's own light kit.
xvfb-run -a -s "-screen 0 1280x1024x24" \
  f3d --quiet --dry-run --resolution="$resolution" --bg-color=0.85,0.85,0.88 --up=+Y \
    --camera-azimuth-angle=30 --camera-elevation-angle=25 --fxaa --output="$work/picture.png" "$work/model.glb"
[ -s "$work/picture.png" ] || { echo "$0: f3d wrote no picture" >&2; exit 1; }
mv "$work/picture.png" "$picture"
