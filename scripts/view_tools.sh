#!/usr/bin/env bash
# Installs the independent tools that check --gltf (both ways) and render pictures, when they are
# missing: assimp's command-line tool and its test models, f3d and a headless X server, gltfpack
# and Blender (Debian packages), node and npm (Debian's, unless a node is already there), and
# the Khronos glTF validator, gltf-pipeline and obj2gltf (npm, into build/tools, where the tests
# and scripts/preview.sh look for them).
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(assimp-utils assimp-testmodels f3d xvfb xauth gltfpack blender)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq || true
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
validator=gltf-validator@2.0.0-dev.3.10
if [ ! -f build/tools/node_modules/gltf-validator/package.json ]; then
  echo "Installing: $validator (npm)"
  mkdir -p build/tools
  npm install --prefix build/tools --no-audit --no-fund --silent "$validator" >/dev/null
fi
for tool in gltf-pipeline@4.3.1 obj2gltf@3.2.0; do
  if [ ! -f "build/tools/node_modules/${tool%@*}/package.json" ]; then
    echo "Installing: $tool (npm)"
    npm install --prefix build/tools --no-audit --no-fund --silent "$tool" >/dev/null
  fi
done
