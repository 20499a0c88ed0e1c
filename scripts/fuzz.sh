#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on a corpus made
# from the examples (compiled to binary for ardune) and the committed seeds. A crash, a leak, a
# timeout or an out-of-memory report fails the run.
#   scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/deps.sh clang libclang-rt-dev
. scripts/jobs.sh
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGMF_FUZZ=ON \
  -DGMF_TESTS=OFF >/dev/null
cmake --build "$build"

# Seeds: the example texts for belmire, and their binary forms for ardune.
corpus=$build/corpus
mkdir -p "$corpus/ardune" "$corpus/belmire" "$corpus/gltf_import" "$corpus/roundtrip" "$build/crashes"
cp examples/*.gmf "$corpus/belmire/"
[ -d fuzz/seeds/belmire ] && cp fuzz/seeds/belmire/* "$corpus/belmire/" 2>/dev/null || true
[ -d fuzz/seeds/ardune ] && cp fuzz/seeds/ardune/* "$corpus/ardune/" 2>/dev/null || true
for text in examples/*.gmf; do
  "$build/belmire" --yes "$text" "$corpus/ardune/$(basename "$text" .gmf).bin" >/dev/null 2>&1 || true
  "$build/ardune" --gltf "$corpus/ardune/$(basename "$text" .gmf).bin" \
    "$corpus/gltf_import/$(basename "$text" .gmf).glb" >/dev/null 2>&1 || true
done
[ -d fuzz/seeds/gltf_import ] && cp fuzz/seeds/gltf_import/* "$corpus/gltf_import/" 2>/dev/null || true
# The round trip starts from the binaries too, and from its own seeds (layouts the text cannot hold).
cp "$corpus"/ardune/*.bin "$corpus/roundtrip/" 2>/dev/null || true
[ -d fuzz/seeds/roundtrip ] && cp fuzz/seeds/roundtrip/* "$corpus/roundtrip/" 2>/dev/null || true

status=0
for target in ardune belmire gltf_import roundtrip; do
  dict=()
  [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
  # The round trip mutates binaries as the decompiling target does, with its words.
  [ "$target" = roundtrip ] && dict=(-dict=fuzz/ardune.dict)
  echo "== fuzzing $target for ${seconds}s"
  if ! "$build/${target}_fuzz" "$corpus/$target" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/crashes/$target-" \
      2>"$build/$target.log"; then
    status=1
    echo "$target: the fuzzer found a fault; see $build/$target.log and $build/crashes/"
    tail -40 "$build/$target.log"
  else
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|cov:' "$build/$target.log" | tail -3
  fi
done
exit $status
