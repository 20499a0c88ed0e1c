#!/usr/bin/env bash
# Builds and runs the whole test suite twice: optimised, then under AddressSanitizer and
# UndefinedBehaviorSanitizer; then the Windows cross build, its suite and a round trip of the
# examples under wine (scripts/windows.sh). Any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
# Jobs at once: bounded by the cores and by the memory available (scripts/jobs.sh).
. scripts/jobs.sh
# The independent tools that check --gltf and the picture (glTF validator, assimp, f3d, xvfb):
# installed here, and required by the tests that use them.
bash scripts/view_tools.sh
export GMF_REQUIRE_VIEW_TOOLS=1
# Blender and its numpy for the add-on's tests (tests/blender/): required once installed; where
# they cannot be installed, the tests are skipped and say so.
if bash scripts/deps.sh blender python3-numpy; then
  export GMF_REQUIRE_BLENDER=1
else
  echo "Blender could not be installed: the add-on's tests (tests/blender/) are skipped"
fi
for kind in release sanitize; do
  echo "== $kind build"
  bash scripts/build.sh "$kind"
  echo "== $kind tests"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "build/$kind" --output-on-failure -j "$jobs"
done
# Each fuzzer for a minute on the seed corpus: a crash, a hang or a leak fails the run.
echo "== fuzzing"
bash scripts/fuzz.sh 60
echo "== windows"
bash scripts/windows.sh
# The Debian package and the Windows zip, built from the two builds above and tried installed.
echo "== release packages"
bash scripts/release.sh
