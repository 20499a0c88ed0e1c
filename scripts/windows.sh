#!/usr/bin/env bash
# The Windows build from Linux: installs what is missing (Debian's mingw-w64, googletest's
# source package, wine), cross-builds both programs and the test suite into build/windows as
# static .exe files with their resources (read back here), then runs the Windows test suite, a
# command-line round trip of every example (under file names outside any ANSI code page), paths
# beginning with "/" and the UTF-8 console text under wine, headless; last, files and folders
# dropped onto the .exe, with the folder picker and the boxes on a virtual display (xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# Jobs at once: bounded by the cores and by the memory available (scripts/jobs.sh).
. scripts/jobs.sh

bash scripts/deps.sh
windows_packages=(g++-mingw-w64-x86-64 googletest wine wine64 xvfb xauth xdotool)
missing=()
for p in "${windows_packages[@]}"; do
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

build=build/windows
deps=$root/$build/deps
toolchain=$root/cmake/mingw-w64-x86_64.cmake

# Wine in a prefix of its own, without a display (the programs under test are console tools
# here: without a display they never show a dialog), without the Mono and Gecko installers,
# and with UTF-8 file names on the Linux side.
export WINEPREFIX=${GMF_WINEPREFIX:-$root/$build/wine}
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
wine=$(command -v wine)
mkdir -p "$WINEPREFIX"
echo "== wine prefix $WINEPREFIX"
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot --init >/dev/null 2>&1 || true

# CLI11, nlohmann-json, tinygltf and fast_float are header-only; their headers are copied so that
# /usr/include itself never reaches the cross compiler. GoogleTest is built for Windows from
# Debian's source package.
mkdir -p "$deps/include"
[ -f "$deps/include/CLI/CLI.hpp" ] || cp -r /usr/include/CLI "$deps/include/"
[ -f "$deps/include/nlohmann/json.hpp" ] || cp -r /usr/include/nlohmann "$deps/include/"
[ -f "$deps/include/tiny_gltf.h" ] || cp /usr/include/tiny_gltf.h "$deps/include/"
[ -f "$deps/include/fast_float/fast_float.h" ] || cp -r /usr/include/fast_float "$deps/include/"
if [ ! -f "$deps/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "== GoogleTest for Windows"
  cmake -S /usr/src/googletest -B "$build/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$deps" >/dev/null
  cmake --build "$build/googletest" >/dev/null
  cmake --install "$build/googletest" >/dev/null
fi

echo "== windows build"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCLI11_INCLUDE_DIR="$deps/include" -DNLOHMANN_JSON_INCLUDE_DIR="$deps/include" \
  -DTINYGLTF_INCLUDE_DIR="$deps/include" -DFAST_FLOAT_INCLUDE_DIR="$deps/include" -DGTest_DIR="$deps/lib/cmake/GTest" >/dev/null
cmake --build "$build"
for exe in ardune belmire; do
  echo "$exe.exe: $(stat -c %s "$build/$exe.exe") bytes"
done
# scripts/release.sh needs only the build.
[ "${GMF_WINDOWS_BUILD_ONLY:-}" = 1 ] && exit 0

echo "== resources of both .exe"
# Read back from the built files: the manifest (visual styles, per-monitor DPI, long paths),
# the version information with the build's version, and the icon.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
resources_ok=1
for exe in ardune belmire; do
  rc=$build/$exe.resources.rc
  x86_64-w64-mingw32-windres -i "$build/$exe.exe" -O rc >"$rc"
  for want in "RT_MANIFEST" "Microsoft.Windows.Common-Controls" "version=\"\"6.0.0.0\"\"" \
    ">PerMonitorV2" "<longPathAware" ">true</longPathAware>" "level=\"\"asInvoker\"\"" \
    "VERSIONINFO" "FILEVERSION ${version//./, }, 0" "VALUE \"FileVersion\", \"$version\"" \
    "VALUE \"ProductVersion\", \"$version\"" "VALUE \"ProductName\", \"GMF Tools" \
    "VALUE \"FileDescription\", \"$exe: " "VALUE \"LegalCopyright\", \"Copyright" \
    "VALUE \"OriginalFilename\", \"$exe.exe\"" "RT_GROUP_ICON" "RT_ICON"; do
    if ! grep -qF -- "$want" "$rc"; then
      echo "FAIL $exe.exe: no $want among its resources"
      resources_ok=0
    fi
  done
done
# Each .exe carries its own icon (the arrow pointing the way it converts): its icon images are
# those of res/PROGRAM.ico, and the two differ.
icon_of() {
  sed -n '/RT_ICON/,/RT_GROUP_ICON/p' "$1" | grep -v RT_GROUP_ICON | sed 's/ MOVEABLE DISCARDABLE//'
}
for exe in ardune belmire; do
  printf '1 ICON "%s"\n' "$root/res/$exe.ico" >"$build/$exe.icon.rc"
  x86_64-w64-mingw32-windres -i "$build/$exe.icon.rc" -O res -o "$build/$exe.icon.res"
  x86_64-w64-mingw32-windres -i "$build/$exe.icon.res" -O rc >"$build/$exe.icon.dump.rc"
  if ! cmp -s <(icon_of "$build/$exe.icon.dump.rc") <(icon_of "$build/$exe.resources.rc"); then
    echo "FAIL $exe.exe: its icon is not res/$exe.ico"
    resources_ok=0
  fi
done
if cmp -s <(icon_of "$build/ardune.resources.rc") <(icon_of "$build/belmire.resources.rc"); then
  echo "FAIL ardune.exe and belmire.exe carry the same icon"
  resources_ok=0
fi
[ $resources_ok -eq 1 ] || exit 1
echo "manifest, version $version and its own icon in both .exe"

echo "== windows tests (wine)"
# Each test is a wine process of its own; on a busy machine wine now and then fails to start one
# (the test "fails" in a few milliseconds with no output at all). Such a test is run again, up to
# twice; a test that fails for its own reasons fails every time.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --repeat until-pass:3

echo "== windows round trip of the examples (wine)"
# Each example under a name with Latin, Cyrillic, CJK and a character beyond the BMP: compiled,
# decompiled (CR LF line ends) and compiled again, to the same bytes. Where the Linux build
# exists, its outputs must be the same bytes and text.
native=build/release
trip=$build/roundtrip
rm -rf "$trip"
mkdir -p "$trip"
cd "$trip"
passed=0
failed=0
ok=1
fail() {
  echo "FAIL $1: $2"
  ok=0
}
for example in "$root"/examples/*.gmf; do
  name=$(basename "$example" .gmf)
  base="$name modèle-модель-模型-🐉"
  cp "$example" "$base.gmf"
  ok=1
  if ! "$wine" "$root/$build/belmire.exe" --no "$base.gmf" "$base.bin.gmf" >belmire.out 2>&1; then
    fail "$name" "belmire: $(cat belmire.out)"
    failed=$((failed + 1))
    continue
  fi
  if ! "$wine" "$root/$build/ardune.exe" --quiet "$base.bin.gmf" "$base.txt.gmf" >ardune.out 2>&1; then
    fail "$name" "ardune: $(cat ardune.out)"
    failed=$((failed + 1))
    continue
  fi
  # ardune's text form has forms belmire asks about (a mapping channel's face count): Yes.
  if ! "$wine" "$root/$build/belmire.exe" --yes "$base.txt.gmf" "$base.again.gmf" >again.out 2>&1; then
    fail "$name" "belmire on ardune's text: $(cat again.out)"
    failed=$((failed + 1))
    continue
  fi
  cmp -s "$base.bin.gmf" "$base.again.gmf" || fail "$name" "the text compiles back to other bytes"
  lines=$(tr -cd '\n' <"$base.txt.gmf" | wc -c)
  crlf=$(grep -c $'\r$' "$base.txt.gmf" || true)
  [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] || fail "$name" "$crlf of $lines line ends are CR LF"
  if [ -x "$root/$native/belmire" ] && [ -x "$root/$native/ardune" ]; then
    "$root/$native/belmire" --no "$base.gmf" linux.bin.gmf >/dev/null 2>&1 || true
    "$root/$native/ardune" --quiet linux.bin.gmf linux.txt.gmf >/dev/null 2>&1 || true
    cmp -s "$base.bin.gmf" linux.bin.gmf || fail "$name" "the binary differs from the Linux build's"
    tr -d '\r' <"$base.txt.gmf" | cmp -s - linux.txt.gmf || fail "$name" "the text differs from the Linux build's"
  fi
  if [ $ok -eq 1 ]; then
    passed=$((passed + 1))
    echo "ok $name: $(stat -c %s "$base.bin.gmf") bytes, $lines lines ending in CR LF"
  else
    failed=$((failed + 1))
  fi
done

# A path that begins with "/" is a path (on the current drive), not an option; "/?" is the help.
example=$root/examples/geometry.gmf
cp "$example" slash.gmf
if "$wine" "$root/$build/belmire.exe" --no "$PWD/slash.gmf" "$PWD/slash.bin.gmf" >slash.out 2>&1 &&
  "$wine" "$root/$build/ardune.exe" --quiet "$PWD/slash.bin.gmf" "$PWD/slash.txt.gmf" >>slash.out 2>&1 &&
  [ "$(head -c 3 slash.txt.gmf)" = GMA ]; then
  echo "ok paths beginning with /"
  passed=$((passed + 1))
else
  echo "FAIL paths beginning with /: $(cat slash.out)"
  failed=$((failed + 1))
fi
# The Windows forms of the help and version options; any other "/word" that names no file is
# a usage error.
for exe in ardune belmire; do
  for help in '/?' /h /help /H; do
    if "$wine" "$root/$build/$exe.exe" "$help" 2>&1 | grep -q "Usage: $exe"; then
      passed=$((passed + 1))
    else
      echo "FAIL $exe $help shows no help"
      failed=$((failed + 1))
    fi
  done
  if [ "$("$wine" "$root/$build/$exe.exe" /version 2>&1 | tr -d '\r')" = "$("$wine" "$root/$build/$exe.exe" --version 2>&1 | tr -d '\r')" ]; then
    passed=$((passed + 1))
  else
    echo "FAIL $exe /version is not --version"
    failed=$((failed + 1))
  fi
  status=0
  "$wine" "$root/$build/$exe.exe" /x >slash-x.out 2>&1 || status=$?
  if [ $status -eq 2 ] && grep -q "/x" slash-x.out; then
    passed=$((passed + 1))
  else
    echo "FAIL $exe /x: exit status $status, $(cat slash-x.out)"
    failed=$((failed + 1))
  fi
done

# The console text of a model named outside ASCII, and of a missing file with such a name, as
# UTF-8 when captured.
name="Дракон-模型-🐉"
sed "s/^\(\t*\*SCENE_FILENAME\t\).*/\1$name/" "$example" >unicode.gmf
"$wine" "$root/$build/belmire.exe" --no unicode.gmf unicode.bin.gmf >/dev/null 2>&1 || true
"$wine" "$root/$build/ardune.exe" unicode.bin.gmf unicode.txt.gmf >console.out 2>&1 || true
"$wine" "$root/$build/ardune.exe" "нет-$name.gmf" missing.txt.gmf >>console.out 2>&1 || true
if grep -qF "Decompiling SCENE $name..." console.out && grep -qF "нет-$name.gmf" console.out; then
  echo "ok UTF-8 console text"
  passed=$((passed + 1))
else
  echo "FAIL UTF-8 console text:"
  cat console.out
  failed=$((failed + 1))
fi

cd "$root"
echo "roundtrip: $passed passed, $failed failed"
[ $failed -eq 0 ] && [ $passed -gt 0 ]

echo "== files dropped onto the .exe (wine, virtual display)"
# A wine session begun without a display cannot show the shell's dialogs: this part begins its
# own, on the virtual display.
wineserver -k >/dev/null 2>&1 || true
wineserver -w || true
xvfb-run -a -s "-screen 0 1024x768x24" bash scripts/windows_dropped.sh "$root/$build" "$root/$build/dropped"
