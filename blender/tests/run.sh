#!/usr/bin/env bash
# Runs the add-on's tests in one headless Blender process:
#   blender/tests/run.sh PROGRAMS_DIR [--require-export]
# Blender started from a pyenv Python would take that one's library and find no numpy: the
# pyenv variables and folders are dropped first.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
programs=$1
shift
PATH=$(printf '%s' "$PATH" | tr ':' '\n' | grep -v '/\.pyenv/' | paste -sd: -)
export PATH
for name in $(env | sed -n 's/^\(PYENV[A-Za-z_]*\)=.*/\1/p'); do unset "$name"; done
unset PYTHONHOME PYTHONPATH
exec blender -b --factory-startup --python-exit-code 1 --python "$here/addon_tests.py" -- \
  --programs "$programs" --examples "$here/../../examples" "$@"
