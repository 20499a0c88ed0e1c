#!/usr/bin/env bash
# Renders res/ardune.svg and res/belmire.svg into ardune.ico and belmire.ico (16 to 256 pixels;
# the 256 one kept as PNG, as Windows takes it), each .exe's icon: the same drawing, the arrow
# pointing the way the program converts. Run after changing a drawing and commit the files:
# the build uses the .ico files as they are, so it needs neither tool.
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
for program in ardune belmire; do
  small=()
  for size in 16 24 32 48 64 128; do
    rsvg-convert -w "$size" -h "$size" "$program.svg" -o "$work/$program-$size.png"
    small+=("$work/$program-$size.png")
  done
  rsvg-convert -w 256 -h 256 "$program.svg" -o "$work/$program-256.png"
  icotool -c -o "$program.ico" "${small[@]}" -r "$work/$program-256.png"
  icotool -l "$program.ico"
done
