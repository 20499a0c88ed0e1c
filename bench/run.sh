#!/usr/bin/env bash
# Builds the programs and the benchmark driver (optimised, GMF_BENCH=ON) into build/bench and
# runs the benchmark: the large models generated, ardune and belmire timed on them as whole
# processes, assimp on the same mesh, and the format-only and parse-only limit loops.
#   bench/run.sh [--runs N] [--work DIR] [--baseline REV] [--no-assimp] [--cores 1,2,4,8,all]
#                [--meshes 100k,1m,10m,objects] [--small-runs N] [--no-objects] [--disk DIR] [--floors-only]
# Every build is also timed against the floors (the input mapped and read, the output written
# dd-style on one thread; and the parallel floor, the input read and, on a memory file system, the
# output filled through a shared mapping by every allowed core) at each core count under taskset,
# on the meshes and on the model of 40,000 small objects ("objects"), and on a small file against
# a trivial program.
# --disk DIR adds rows at all cores with the outputs in DIR (a folder on a disk file system), against
# the floors with and without the fsync that the programs do; --floors-only leaves out everything
# but the floors, the core counts and the small file.
# --baseline REV also builds that revision of the programs and runs both builds in turn, with the
# speed-ups of this tree over it and a check that their outputs are the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
work=""
baseline=""
assimp=(--assimp /usr/bin/assimp)
peer=assimp-utils
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    --no-assimp) assimp=(--no-assimp); peer=""; shift ;;
    --cores|--meshes|--small-runs|--disk) extra+=("$1" "$2"); shift 2 ;;
    --no-objects|--floors-only) extra+=("$1"); shift ;;
    *) echo "usage: $0 [--runs N] [--work DIR] [--baseline REV] [--no-assimp] [--cores LIST] [--meshes LIST] [--small-runs N] [--no-objects] [--disk DIR] [--floors-only]" >&2; exit 2 ;;
  esac
done
bash scripts/deps.sh libbenchmark-dev time util-linux $peer
. scripts/jobs.sh

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGMF_BENCH=ON -DGMF_TESTS=OFF >/dev/null
cmake --build "$build" --target ardune belmire gmf_bench micro_bench
builds=("current=$build/ardune,$build/belmire")

if [ -n "$baseline" ]; then
  src=$build/baseline-src
  rm -rf "$src"
  mkdir -p "$src"
  git archive "$baseline" | tar -x -C "$src"
  cmake -S "$src" -B "$build/baseline" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGMF_TESTS=OFF >/dev/null
  cmake --build "$build/baseline" --target ardune belmire
  builds=("baseline=$build/baseline/ardune,$build/baseline/belmire" "${builds[@]}")
fi

# The models and outputs take a few GB; memory-backed files keep the disk out of the timings.
if [ -z "$work" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    work=/dev/shm/gmf_bench-$$
    trap 'rm -rf "$work"' EXIT  # they would hold that memory after the run
  else
    work=$build/work
  fi
fi
"$build/gmf_bench" --runs "$runs" --work "$work" "${assimp[@]}" "${extra[@]}" "${builds[@]}"
