#!/usr/bin/env bash
# Files and folders dropped onto the .exe, under wine on a virtual X display (run by
# scripts/windows.sh through xvfb-run, with its wine prefix): the system's folder picker is
# answered by typing the folder and Enter, the batch converts, and the summary box is closed
# with Enter; questions come as boxes of their own, answered the same way. Checked: the picker
# and the boxes appear as windows with their titles, the files written, the console's lines and
# the exit status.
#   scripts/windows_dropped.sh BUILD_DIR WORK_DIR   (absolute paths; WORK_DIR is made anew)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
work=$2
wine=$(command -v wine)
passed=0
failed=0

# Waits (up to a minute) for a window titled as the pattern, gives it the keyboard, types the text
# and presses Enter, then Enter again while the window stays (a window just made may not take
# the keyboard yet). Fails, with the reason in $work/why, when no such window comes (or the
# program, $pid, ends first) or it stays.
answer() {
  local pattern=$1 text=$2 id="" tries=0
  for _ in $(seq 120); do
    id=$(xdotool search --name "$pattern" 2>/dev/null | head -1)
    [ -n "$id" ] && break
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "the program ended before the window \"$pattern\" came" >"$work/why"
      return 1
    fi
    sleep 0.5
  done
  if [ -z "$id" ]; then
    echo "no window \"$pattern\" (there are: $(xdotool search --name . getwindowname %@ 2>/dev/null |
      sort -u | tr '\n' '|'))" >"$work/why"
    return 1
  fi
  while xdotool search --name "$pattern" 2>/dev/null | grep -qx "$id"; do
    tries=$((tries + 1))
    if [ $tries -gt 5 ]; then
      echo "the window \"$pattern\" stays" >"$work/why"
      return 1
    fi
    timeout 5 xdotool windowfocus --sync "$id" >/dev/null 2>&1
    sleep 0.5
    [ $tries -eq 1 ] && [ -n "$text" ] && xdotool type --delay 20 "$text"
    xdotool key Return
    sleep 1
  done
}

# A Windows path of a Linux one: wine maps / to Z:.
windows() {
  printf 'Z:%s' "${1//\//\\}"
}

check() {
  if [ "$2" = ok ]; then
    echo "ok dropped files: $1"
    passed=$((passed + 1))
  else
    echo "FAIL dropped files: $1: $2"
    failed=$((failed + 1))
  fi
}

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
mkdir -p in/models/sub out/binary
cp "$root/examples/geometry.gmf" in/good.gmf
"$wine" "$build/belmire.exe" --no-dialogs --no --quiet in/good.gmf in/ship.gmf >/dev/null 2>&1
cp in/ship.gmf in/models/crate.gmf
cp in/ship.gmf in/models/sub/wheel.gmf
printf 'junk' >in/broken.gmf

# Starts a program with the paths (Windows paths of these) in the background: $pid; its output
# in $1.out and $1.err.
start() {
  local name=$1 exe=$2
  shift 2
  local paths=()
  for p in "$@"; do paths+=("$(windows "$PWD/$p")"); done
  timeout 180 "$wine" "$build/$exe" "${paths[@]}" >"$name.out" 2>"$name.err" &
  pid=$!
}

# ardune: two files, a folder and a broken file; the folder's files keep their paths, the
# broken one is the failure of the box (exit 1).
dropped_ardune() {
  rm -rf out/*.gmf out/sub
  start ardune ardune.exe in/ship.gmf in/broken.gmf in/models
  why=ok
  answer "^Select the folder for the ASCII GMF files:$" "$(windows "$PWD/out")" &&
    answer "^ardune$" "" || {
    why="$(cat "$work/why")"
    kill $pid 2>/dev/null
  }
  wait $pid
  status=$?
  [ "$why" = ok ] && [ $status -ne 1 ] && why="exit status $status, not 1"
  for f in out/ship.gmf out/crate.gmf out/sub/wheel.gmf; do
    [ "$why" = ok ] && [ "$(head -c 3 "$f" 2>/dev/null)" != GMA ] && why="$f is not the text"
  done
  [ "$why" = ok ] && [ -e out/broken.gmf ] && why="the broken file was written"
  [ "$why" = ok ] && ! grep -q "^3 converted, 1 failed" ardune.out && why="console: $(cat ardune.out ardune.err)"
}

# belmire: its question comes as a box, answered Yes (the box's default). Three paths: two
# would be INPUT and OUTPUT from a shell.
dropped_belmire() {
  rm -f out/binary/*.gmf
  start belmire belmire.exe in/asks.gmf in/good.gmf in/also.gmf
  why=ok
  answer "^Select the folder for the Binary GMF files:$" "$(windows "$PWD/out/binary")" &&
    answer "^An error has occured!$" "" && answer "^belmire$" "" || {
    why="$(cat "$work/why")"
    kill $pid 2>/dev/null
  }
  wait $pid
  status=$?
  [ "$why" = ok ] && [ $status -ne 0 ] && why="exit status $status, not 0: $(cat belmire.out belmire.err)"
  for f in out/binary/asks.gmf out/binary/good.gmf out/binary/also.gmf; do
    [ "$why" = ok ] && [ "$(head -c 3 "$f" 2>/dev/null)" != GMI ] && why="$f is not the binary"
  done
}

# The picker cancelled (Escape): nothing converted, no box (it would keep the program running
# until its timeout), exit 1.
dropped_cancel() {
  start cancel ardune.exe in/ship.gmf in/models in/broken.gmf
  why=ok
  local picker=""
  for _ in $(seq 120); do
    picker=$(xdotool search --name "^Select the folder for the ASCII GMF files:$" 2>/dev/null | head -1)
    [ -n "$picker" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  if [ -n "$picker" ]; then
    timeout 5 xdotool windowfocus --sync "$picker" >/dev/null 2>&1
    sleep 0.5
    xdotool key Escape
  else
    why="no folder picker"
  fi
  wait $pid
  status=$?
  [ "$why" = ok ] && [ $status -ne 1 ] && why="exit status $status, not 1"
  [ "$why" = ok ] && ! grep -q "no folder was chosen" cancel.err && why="console: $(cat cancel.err)"
}

# Now and then wine does not start a program on a busy machine: it ends at once, with no output
# at all and no window. Such a case is run again, up to twice (as the suite's tests are); one that
# fails for its own reasons fails every time.
run_case() {
  local what=$1 run=$2 name=$3
  for attempt in 1 2 3; do
    "$run"
    [ "$why" = ok ] && break
    [ -s "$name.out" ] || [ -s "$name.err" ] && break
    case "$why" in "the program ended before"* | "no folder picker") ;; *) break ;; esac
    echo "(wine did not start $name, attempt $attempt: again)"
  done
  check "$what" "$why"
}

sed 's/\*SCENE_LASTFRAME/*SCENE_LASTFRAMX/' in/good.gmf >in/asks.gmf
cp in/good.gmf in/also.gmf
run_case "ardune, two files and a folder into the chosen folder, one summary box" dropped_ardune ardune
run_case "belmire, a question box answered Yes, one summary box" dropped_belmire belmire
run_case "the folder picker cancelled: nothing converted" dropped_cancel cancel

echo "dropped files: $passed passed, $failed failed"
[ $failed -eq 0 ]
