#!/usr/bin/env bash
# Configures and builds into build/<kind>: release (default) or sanitize.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
bash scripts/deps.sh
case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  sanitize) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DGMF_SANITIZE=ON) ;;
  *) echo "usage: $0 [release|sanitize]" >&2; exit 2 ;;
esac
cmake -S . -B "build/$kind" -G Ninja "${flags[@]}" >/dev/null
cmake --build "build/$kind"
