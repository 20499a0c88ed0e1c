#!/usr/bin/env bash
# Renders res/gmf.svg into res/gmf.ico (16 to 256 pixels; the 256 one kept as PNG, as Windows
# takes it), which both .exe carry as their icon. Run after changing the drawing and commit
# both files: the build uses the .ico as it is, so it needs neither tool.
set -euo pipefail
cd "$(dirname "$0")"
packages=(librsvg2-bin icoutils)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq || true
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
small=()
for size in 16 24 32 48 64 128; do
  rsvg-convert -w "$size" -h "$size" gmf.svg -o "$work/$size.png"
  small+=("$work/$size.png")
done
rsvg-convert -w 256 -h 256 gmf.svg -o "$work/256.png"
icotool -c -o gmf.ico "${small[@]}" -r "$work/256.png"
icotool -l gmf.ico
