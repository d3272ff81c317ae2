#!/usr/bin/env bash
# The lock link (link/) and the key table (keytable/) know nothing of windows:
# none of their files includes a header of app/, and their built libraries
# call no function of the window, drawing or dialog libraries.
# Usage: check_layers.sh source_dir nm mingw_lib_dir library.a...
set -u
src=$1 nm=$2 libdir=$3
shift 3
bad=0

includes=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]*\bapp/' "$src"/link/* "$src"/keytable/* 2>/dev/null)
if [ -n "$includes" ]; then
  echo "link/ and keytable/ include headers of app/:"
  echo "$includes"
  bad=1
fi

window_functions=$(for lib in user32 gdi32 comdlg32 comctl32 shell32; do
  "$nm" --defined-only "$libdir/lib$lib.a" 2>/dev/null | sed -n 's/.* __imp_\(_\?\)/\1/p'
done | sort -u)
[ -n "$window_functions" ] || { echo "no window functions read from $libdir"; exit 1; }
for library in "$@"; do
  calls=$("$nm" -u "$library" | sed -n 's/.* __imp_\(_\?\)/\1/p' | sort -u)
  [ -n "$calls" ] || { echo "no imported calls read from $library"; bad=1; continue; }
  window_calls=$(comm -12 <(echo "$window_functions") <(echo "$calls"))
  if [ -n "$window_calls" ]; then
    echo "$(basename "$library") calls window functions:" $window_calls
    bad=1
  fi
done
[ $bad -eq 0 ] && echo "link/ and keytable/ point one way: no app/ header, no window call"
exit $bad
