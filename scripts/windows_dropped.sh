#!/usr/bin/env bash
# Files and folders dropped onto the .exe, under wine on a virtual X display (run by
# scripts/windows.sh through xvfb-run, with its wine prefix): the system's folder picker is
# answered by typing the folder and Enter, the batch converts, and the summary box is closed
# with Enter; questions come as boxes of their own, answered the same way. Checked: the picker
# and the boxes appear as windows with their titles, the files written, the console's lines and
# the exit status.
#   scripts/windows_dropped.sh BUILD_DIR WORK_DIR   (absolute paths; WORK_DIR is made anew)
# GMF_DROPPED_ONLY=REGEX runs only the cases whose description matches.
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
# Reads the boxes' texts (tests/tools/box_text.cpp).
x86_64-w64-mingw32-g++ -O2 -municode -static -o "$work/box_text.exe" "$root/tests/tools/box_text.cpp" || exit 1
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
    answer "^belmire: a question about asks.gmf$" "" && answer "^belmire$" "" || {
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
  [[ "$what" =~ ${GMF_DROPPED_ONLY:-.} ]] || return 0
  for attempt in 1 2 3; do
    "$run"
    [ "$why" = ok ] && break
    [ -s "$name.out" ] || [ -s "$name.err" ] && break
    case "$why" in "the program ended before"* | "no folder picker") ;; *) break ;; esac
    echo "(wine did not start $name, attempt $attempt: again)"
  done
  check "$what" "$why"
}

# Starts a program as the desktop does, with a console of its own (a double-click, files dropped
# onto it): $pid. Its console lines go to that console, not here.
desktop() {
  local exe=$1
  shift
  local paths=()
  for p in "$@"; do paths+=("$(windows "$PWD/$p")"); done
  timeout 180 "$wine" start /wait /unix "$build/$exe" "${paths[@]}" >/dev/null 2>&1 &
  pid=$!
}

# Waits (up to a minute) for a window titled as the pattern; its title and the texts of its
# controls (a box's sentences and buttons, a dialog's file name) go to $work/box.txt, its id to
# $window. Fails, with the reason in $work/why, when no such window comes.
await() {
  local pattern=$1 id=""
  window=""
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
  title=$(xdotool getwindowname "$id")
  # A window just made may not answer yet: read until its controls are there.
  for _ in $(seq 10); do
    sleep 0.5
    "$wine" "$work/box_text.exe" "$title" 2>/dev/null | tr -d '\r' >"$work/box.txt"
    [ "$(wc -l <"$work/box.txt")" -gt 2 ] && break
  done
  window=$id
}

# The windows the program shows now, but for its console (titled with the .exe's path) and
# wine's input-method window.
shown() {
  xdotool search --name . getwindowname %@ 2>/dev/null | grep -v '\.exe$' | grep -vx 'Default IME' | sort -u |
    tr '\n' '|'
}

# The last window's texts hold each of the strings.
says() {
  for s in "$@"; do
    if ! grep -qF -- "$s" "$work/box.txt"; then
      echo "the window does not say \"$s\": $(tr '\n' '|' <"$work/box.txt")" >"$work/why"
      return 1
    fi
  done
}

# Gives the last window the keyboard and presses the key (Return when none is given) until the
# window is gone.
press() {
  local key=${1:-Return} tries=0
  # Wine may show the next window in the same X window: the title tells them apart. A dialog
  # may take seconds to go: the key is pressed again only when it stays, lest it reach the
  # window that follows.
  while [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "$title" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 3 ]; then
      echo "the window \"$(head -1 "$work/box.txt")\" stays" >"$work/why"
      return 1
    fi
    timeout 5 xdotool windowfocus --sync "$window" >/dev/null 2>&1
    sleep 0.5
    xdotool key "$key"
    for _ in $(seq 12); do
      sleep 0.5
      [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "$title" ] || break
    done
  done
}

# Types the text into the last window (a dialog's file name field, which has the keyboard) and
# presses Return.
typed() {
  timeout 5 xdotool windowfocus --sync "$window" >/dev/null 2>&1
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  press Return
}

# Types the name of an existing file into the last window (a save dialog) and presses Return,
# then answers Yes to the dialog's own question whether to replace it (a box of the same title,
# which has the keyboard).
typed_existing() {
  timeout 5 xdotool windowfocus --sync "$window" >/dev/null 2>&1
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  xdotool key Return
  sleep 2
  xdotool key y
  sleep 1
}

# The program ends within ten seconds, showing nothing more: its exit status in $status.
ends() {
  local seen=""
  for _ in $(seq 20); do
    kill -0 "$pid" 2>/dev/null || break
    seen+=$(shown)
    sleep 0.5
  done
  if kill -0 "$pid" 2>/dev/null || [ -n "$seen" ]; then
    echo "the program goes on or shows more (windows: $seen$(shown))" >"$work/why"
    return 1
  fi
  wait "$pid"
  status=$?
}

# A case of the desktop's: runs the steps (a function), ends the program if they fail, and
# checks its exit status.
desktop_case() {
  local what=$1 steps=$2 want=$3
  [[ "$what" =~ ${GMF_DROPPED_ONLY:-.} ]] || return 0
  status=""
  why=ok
  if ! "$steps"; then
    why="$(cat "$work/why")"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    wineserver -k >/dev/null 2>&1
  fi
  [ "$why" = ok ] && [ "$status" != "$want" ] && why="exit status $status, not $want"
  check "$what" "$why"
}

# The file begins with the magic (GMI, GMA), or the step fails.
begins() {
  if [ "$(head -c 3 "$1" 2>/dev/null)" != "$2" ]; then
    echo "$1 does not begin with $2" >"$work/why"
    return 1
  fi
}

# The file is not there, or the step fails.
absent() {
  if [ -e "$1" ]; then
    echo "$1 was written" >"$work/why"
    return 1
  fi
}

# A text model dropped onto ardune, a binary onto belmire, a file that is no model: at once a
# box that names the file and the program that takes it; no save dialog, exit 1.
wrong_text_on_ardune() {
  desktop ardune.exe in/good.gmf
  await "^ardune$" && says "good.gmf" "text model" "belmire" && press && ends
}
wrong_binary_on_belmire() {
  desktop belmire.exe in/ship.gmf
  await "^belmire$" && says "ship.gmf" "binary model" "ardune" && press && ends
}
wrong_no_model() {
  desktop ardune.exe in/notes.txt
  await "^ardune$" && says "notes.txt" "not a GMF model" && press && ends
}

# A folder dropped alone, and a file dropped with a folder: batches (the folder picker, one
# summary box), not one input or an INPUT OUTPUT pair.
folder_alone() {
  rm -rf out/alone
  mkdir -p out/alone
  desktop ardune.exe in/models
  await "^Select the folder for the ASCII GMF files:$" && typed "$(windows "$PWD/out/alone")" &&
    await "^ardune$" && says "2 of 2 files converted" && press && ends && begins out/alone/sub/wheel.gmf GMA
}
file_and_folder() {
  rm -rf out/pair
  mkdir -p out/pair
  desktop ardune.exe in/ship.gmf in/models
  await "^Select the folder for the ASCII GMF files:$" && typed "$(windows "$PWD/out/pair")" &&
    await "^ardune$" && says "3 of 3 files converted" && press && ends
}

# Cancel in the open dialog ends the run at once, in both programs: no save dialog, no box.
cancel_open_ardune() {
  desktop ardune.exe
  await "^Select Binary GMF File to decompile:$" && press Escape && ends
}
cancel_open_belmire() {
  desktop belmire.exe
  await "^Select ASCII GMF File to compile:$" && press Escape && ends
}

# One file dropped: the save dialog opens in its folder with the suggested name and names the
# file in its title; the success box names the file written.
decompiled_beside() {
  rm -f in/ship.txt.gmf
  desktop ardune.exe in/ship.gmf
  await "^Select ASCII GMF File destination: \\(for ship.gmf\\)$" && says "ship.txt.gmf" && press &&
    await "^ardune$" && says "ship.txt.gmf" "Binary GMF decompiled sucessfully!" && press && ends &&
    begins in/ship.txt.gmf GMA
}

# A damaged binary: one box that says so in plain words and names the file, the format's
# message under it; nothing written.
damaged_binary() {
  rm -f in/cut.txt.gmf
  desktop ardune.exe in/cut.gmf
  await "^Select ASCII GMF File destination:" && press &&
    await "^ardune$" && says "cut.gmf is incomplete or damaged" "nothing was written" \
      "Error! The file ends inside a chunk!" && press && ends && absent in/cut.txt.gmf
}

# The refusals give advice a dialog user can follow, and the save dialog again: the input
# itself, then a binary model; then Cancel ends the run.
refused_outputs() {
  desktop ardune.exe in/ship.gmf
  await "^Select ASCII GMF File destination:" && typed_existing "$(windows "$PWD/in/ship.gmf")" &&
    await "^ardune$" && says "ship.gmf is the file being converted" "choose another name" && press &&
    await "^Select ASCII GMF File destination:" && typed_existing "$(windows "$PWD/in/models/crate.gmf")" &&
    await "^ardune$" && says "crate.gmf is a binary model" "choose another name" && press &&
    await "^Select ASCII GMF File destination:" && press Escape && ends && begins in/models/crate.gmf GMI
}

# belmire's question: the question's own title, the file and line, what Yes and No do; after No
# one box, and the run ends with nothing written.
question_answered_no() {
  rm -f in/asks.bin.gmf
  desktop belmire.exe in/asks.gmf
  await "^Select Binary GMF File destination:" && says "asks.bin.gmf" && press &&
    await "^belmire: a question about asks.gmf$" && says "line 8" "Yes:" "No:" &&
    says "Expected *SCENE_LASTFRAME, but found *SCENE_LASTFRAMX instead!" && press n &&
    await "^belmire$" && says "asks.gmf" "nothing was written" && press && ends && absent in/asks.bin.gmf
}

# A file in a folder past 260 characters: its form is read, and the save dialog opens with the
# suggested name (not in that folder: wine's dialog fails on an initial folder that long, as on
# a long path typed into it, so the programs do not give it one); Cancel ends the run.
long_path_dropped() {
  desktop ardune.exe "$long/ship.gmf"
  await "^Select ASCII GMF File destination: \\(for ship.gmf\\)$" && says "ship.txt.gmf" && press Escape && ends
}

# Files dropped and their own folder chosen: written beside them under names that keep the
# inputs (ardune adds .txt before .gmf).
converted_in_place() {
  rm -rf in/place
  mkdir -p in/place
  cp in/ship.gmf in/place/one.gmf
  cp in/ship.gmf in/place/two.gmf
  desktop ardune.exe in/place/one.gmf in/place/two.gmf
  await "^Select the folder for the ASCII GMF files:$" && typed "$(windows "$PWD/in/place")" &&
    await "^ardune$" && says "2 of 2 files converted" && press && ends &&
    begins in/place/one.txt.gmf GMA && begins in/place/two.txt.gmf GMA && begins in/place/one.gmf GMI
}

sed 's/\*SCENE_LASTFRAME/*SCENE_LASTFRAMX/' in/good.gmf >in/asks.gmf
head -c 700 in/ship.gmf >in/cut.gmf
long=in/$(printf 'd%.0s' $(seq 100))/$(printf 'e%.0s' $(seq 100))/$(printf 'f%.0s' $(seq 60))
mkdir -p "$long"
cp in/ship.gmf "$long/ship.gmf"
printf 'a shopping list, not a model\n' >in/notes.txt
: >"$work/why"
cp in/good.gmf in/also.gmf
run_case "ardune, two files and a folder into the chosen folder, one summary box" dropped_ardune ardune
run_case "belmire, a question box answered Yes, one summary box" dropped_belmire belmire
run_case "the folder picker cancelled: nothing converted" dropped_cancel cancel
desktop_case "a text model dropped onto ardune: a box names it and belmire" wrong_text_on_ardune 1
desktop_case "a binary model dropped onto belmire: a box names it and ardune" wrong_binary_on_belmire 1
desktop_case "a file that is no model: a box names it" wrong_no_model 1
desktop_case "a folder dropped alone: a batch" folder_alone 0
desktop_case "a file and a folder dropped: a batch" file_and_folder 0
desktop_case "ardune's open dialog cancelled: the run ends, no box" cancel_open_ardune 1
desktop_case "belmire's open dialog cancelled: the run ends, no box" cancel_open_belmire 1
desktop_case "the save dialog beside the dropped file, the success box names the output" decompiled_beside 0
desktop_case "a damaged binary: a plain box naming it" damaged_binary 1
desktop_case "refused outputs: advice and the save dialog again" refused_outputs 1
desktop_case "belmire's question box answered No: one box after it" question_answered_no 1
desktop_case "files converted into their own folder" converted_in_place 0
desktop_case "a file past 260 characters dropped: the save dialog opens" long_path_dropped 1

echo "dropped files: $passed passed, $failed failed"
[ $failed -eq 0 ]
