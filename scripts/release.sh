#!/usr/bin/env bash
# Builds the release packages into build/release-packages/ and tries them as a user would:
# - the Debian package from a Linux build linked against the system's shared libraries
#   (build/package): lintian must report no error; it
#   is unpacked into a throwaway root (dpkg -x) and the installed programs convert an installed
#   example both ways, and the installed manual pages render;
# - the Windows zip from the cross build (build/windows, made by scripts/windows.sh when
#   missing): unpacked, its .exe files convert the example that it carries, under wine;
# - the Blender add-on (blender/io_scene_gmf) as an installable zip, and a second one for
#   Windows that carries both .exe files beside the add-on: where blender is installed, the
#   first is installed into a throwaway Blender user folder, enabled, and imports an example
#   with the programs of the .deb.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/release-packages
version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

bash scripts/deps.sh dpkg-dev lintian zip unzip man-db
# Compilers at once: bounded by the cores and by the memory available (scripts/jobs.sh).
. scripts/jobs.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/gmf-release.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
rm -rf "$out"
mkdir -p "$out"

# Builds the packages of one build folder with cpack into $out.
package() {
  local build=$1 generator=$2
  (cd "$build" && cpack -G "$generator" -B "$scratch/cpack" >"$scratch/cpack.log") || {
    cat "$scratch/cpack.log"
    return 1
  }
  mv "$scratch"/cpack/*.* "$out/"
  rm -rf "$scratch/cpack"
}

# round_trip NAME RUN BELMIRE ARDUNE EXAMPLE DIR: compiles the example, decompiles it and
# compiles the text again with the given programs (RUN is the runner: empty, or wine), and
# checks that both binaries are the same bytes. The files are named relative to DIR (the
# Windows programs read a path that begins with "/" as an option).
round_trip() {
  local name=$1 run=$2 belmire=$3 ardune=$4 example=$5 dir=$6
  mkdir -p "$dir"
  cp "$example" "$dir/model.gmf"
  (cd "$dir" && $run "$belmire" --no model.gmf model.bin.gmf && $run "$ardune" --quiet model.bin.gmf model.txt.gmf &&
    $run "$belmire" --yes model.txt.gmf model.again.gmf) >"$dir/log" 2>&1 || {
    echo "FAIL $name: a conversion failed"
    cat "$dir/log"
    return 1
  }
  cmp "$dir/model.bin.gmf" "$dir/model.again.gmf" || {
    echo "FAIL $name: the decompiled text compiles back to other bytes"
    return 1
  }
  echo "ok $name: $(basename "$example") -> $(stat -c %s "$dir/model.bin.gmf") bytes -> text -> the same bytes"
}

# The version line of a program: the project's version, maybe with the revision.
check_version() {
  local name=$1 line=$2
  case "$line" in
    "$name $version" | "$name $version (git "*")") echo "ok $name --version: $line" ;;
    *) echo "FAIL $name --version: '$line', expected '$name $version'" && return 1 ;;
  esac
}

echo "== Debian package"
# The package's programs are linked against the system's shared libraries, which its
# dependencies name and the system keeps up to date (build/release links them statically, for
# the start-up cost of a run). Its own folder, the programs and manual pages only.
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DGMF_STATIC=OFF -DGMF_TESTS=OFF >/dev/null
cmake --build build/package
package build/package DEB
deb=$(ls "$out"/*.deb)
dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Depends\|Section\):/  \1:/p'
echo "-- lintian"
# Run as root, lintian says so on standard error; that line is not a finding.
lintian --fail-on error --display-info "$deb" 2>&1 | grep -v 'running with root privileges' || true
if ! lintian --fail-on error "$deb" >/dev/null 2>&1; then
  echo "FAIL lintian reports errors"
  exit 1
fi
echo "ok lintian: no error"
installed=$scratch/deb-root
dpkg -x "$deb" "$installed"
for program in ardune belmire; do
  check_version "$program" "$("$installed/usr/bin/$program" --version)"
  page=$installed/usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || { echo "FAIL $page is not in the package"; exit 1; }
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || { echo "FAIL $program(1): $warnings"; exit 1; }
  echo "ok $program(1) renders without warnings"
done
page=$installed/usr/share/man/man5/gmf.5.gz
[ -f "$page" ] || { echo "FAIL $page is not in the package"; exit 1; }
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
[ -z "$warnings" ] || { echo "FAIL gmf(5): $warnings"; exit 1; }
echo "ok gmf(5) renders without warnings"
docs=$installed/usr/share/doc/gmf-tools
for f in README.md CHANGELOG.md LICENSE THIRD_PARTY copyright changelog.gz; do
  [ -f "$docs/$f" ] || { echo "FAIL $docs/$f is not in the package"; exit 1; }
done
round_trip "installed .deb" "" "$installed/usr/bin/belmire" "$installed/usr/bin/ardune" \
  "$docs/examples/geometry.gmf" "$scratch/deb-run"

echo "== Windows zip"
export WINEPREFIX=${GMF_WINEPREFIX:-$root/build/windows/wine}
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f build/windows/CMakeCache.txt ]; then
  GMF_WINDOWS_BUILD_ONLY=1 bash scripts/windows.sh
fi
cmake --build build/windows
package build/windows ZIP
zip=$(ls "$out"/*.zip)
unzip -q "$zip" -d "$scratch/zip"
top=$scratch/zip/$(basename "$zip" .zip)
for f in ardune.exe belmire.exe README.md CHANGELOG.md LICENSE THIRD_PARTY examples/geometry.gmf; do
  [ -f "$top/$f" ] || { echo "FAIL $f is not in the zip"; exit 1; }
done
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
for program in ardune belmire; do
  check_version "$program" "$(wine "$top/$program.exe" --version | tr -d '\r')"
done
round_trip "unpacked .zip (wine)" wine "$top/belmire.exe" "$top/ardune.exe" "$top/examples/geometry.gmf" \
  "$scratch/zip-run"

echo "== Blender add-on"
# addon_zip ZIP FILE...: the add-on's folder with its version set to the project's, and FILEs
# (programs) beside its code.
addon_zip() {
  local zip=$1
  shift
  local stage=$scratch/addon-stage
  rm -rf "$stage"
  mkdir -p "$stage/io_scene_gmf"
  cp blender/io_scene_gmf/*.py LICENSE THIRD_PARTY "$@" "$stage/io_scene_gmf/"
  sed -i "s/^\(    \"version\": \)([0-9, ]*),/\1(${version//./, }),/" "$stage/io_scene_gmf/__init__.py"
  grep -q "\"version\": (${version//./, })," "$stage/io_scene_gmf/__init__.py" || {
    echo "FAIL the add-on's version could not be set to $version"
    return 1
  }
  (cd "$stage" && zip -q -r -X "$zip" io_scene_gmf)
  echo "ok $(basename "$zip"): $(unzip -Z1 "$zip" | tr '\n' ' ')"
}
addon=$out/gmf-tools-$version-blender-addon.zip
addon_zip "$addon"
addon_zip "$out/gmf-tools-$version-blender-addon-windows-x86_64.zip" "$top/ardune.exe" "$top/belmire.exe"
if command -v blender >/dev/null 2>&1; then
  # Blender started from a pyenv Python would take that one's library: its variables and
  # folders are dropped.
  clean_path=$(printf '%s' "$PATH" | tr ':' '\n' | grep -v '/\.pyenv/' | paste -sd: -)
  cp examples/geometry.gmf "$scratch/addon-model.gmf"
  env $(env | sed -n 's/^\(PYENV[A-Za-z_]*\)=.*/-u \1/p') -u PYTHONHOME -u PYTHONPATH PATH="$clean_path" \
    BLENDER_USER_SCRIPTS="$scratch/blender-scripts" BLENDER_USER_CONFIG="$scratch/blender-config" \
    blender -b --factory-startup --python-exit-code 1 --python-expr "
import bpy
bpy.ops.preferences.addon_install(filepath='$addon')
bpy.ops.preferences.addon_enable(module='io_scene_gmf')
bpy.context.preferences.addons['io_scene_gmf'].preferences.programs_folder = '$installed/usr/bin'
bpy.ops.wm.read_homefile(use_empty=True)
assert bpy.ops.import_scene.gmf(filepath='$scratch/addon-model.gmf') == {'FINISHED'}
names = sorted(o.name for o in bpy.data.objects)
assert names == ['Base', 'Lid', 'geometry.max'], names
print('installed add-on imported', names)
" >"$scratch/blender.log" 2>&1 || {
    cat "$scratch/blender.log"
    echo "FAIL the add-on zip does not install, enable and import in Blender"
    exit 1
  }
  echo "ok the add-on zip installs in Blender and imports an example with the .deb's programs"
else
  echo "skip the add-on zip is not tried in Blender: blender is not installed"
fi

echo "== packages in $out"
for f in "$out"/*; do
  echo "$(basename "$f"): $(stat -c %s "$f") bytes"
done
