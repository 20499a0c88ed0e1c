#!/usr/bin/env bash
# Builds both programs, compiles a bundled example model to the binary form and decompiles it
# back, then shows that the text came back unchanged.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release
example=${1:-examples/geometry.gmf}
out=build/example
mkdir -p "$out"
name=$(basename "$example" .gmf)
build/release/belmire --no "$example" "$out/$name.bin.gmf"
build/release/ardune "$out/$name.bin.gmf" "$out/$name.txt.gmf"
echo
echo "binary: $out/$name.bin.gmf ($(stat -c %s "$out/$name.bin.gmf") bytes)"
echo "text:   $out/$name.txt.gmf ($(stat -c %s "$out/$name.txt.gmf") bytes)"
if cmp -s "$example" "$out/$name.txt.gmf"; then
  echo "round trip: the decompiled text equals $example"
else
  echo "round trip: the decompiled text differs from $example:"
  diff "$example" "$out/$name.txt.gmf" | head -20 || true
fi
