#!/usr/bin/env bash
# Builds both programs (only them: the test command builds the rest), compiles a bundled example
# model to the binary form, decompiles it back to text, compiles that text again and checks that
# both binaries are the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release ardune belmire
example=${1:-examples/geometry.gmf}
out=build/example
mkdir -p "$out"
name=$(basename "$example" .gmf)
echo "== belmire: $example -> $out/$name.bin.gmf"
build/release/belmire --no "$example" "$out/$name.bin.gmf"
echo "== ardune: $out/$name.bin.gmf -> $out/$name.txt.gmf"
build/release/ardune "$out/$name.bin.gmf" "$out/$name.txt.gmf"
# ardune's text compiles back without a question: --no makes any question a failure.
echo "== belmire --no: $out/$name.txt.gmf -> $out/$name.again.gmf"
build/release/belmire --no "$out/$name.txt.gmf" "$out/$name.again.gmf"
echo
echo "binary: $out/$name.bin.gmf ($(stat -c %s "$out/$name.bin.gmf") bytes)"
echo "text:   $out/$name.txt.gmf ($(stat -c %s "$out/$name.txt.gmf") bytes)"
if cmp -s "$out/$name.bin.gmf" "$out/$name.again.gmf"; then
  echo "round trip: the decompiled text compiles back to the same $(stat -c %s "$out/$name.again.gmf") bytes"
else
  echo "round trip: the binaries differ" >&2
  exit 1
fi
