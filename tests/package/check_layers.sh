#!/usr/bin/env bash
# The lock link (link/), the key table (keytable/), the copies of locks'
# tables (lockcopies/), the diagnostic report
# (report/) and the shared rooms below them (filereplace/, libraryload/,
# chipidwords/, comports/, d2xx/) know nothing of windows: none of their
# files includes a header of app/, and their built libraries call no function of the window,
# drawing or dialog libraries. The report may read the screen's dpi: the
# libraries named after --reads-screen may call GetDC, ReleaseDC and
# GetDeviceCaps, and nothing else of those libraries.
# Usage: check_layers.sh source_dir nm mingw_lib_dir library.a... [--reads-screen library.a...]
set -u
src=$1 nm=$2 libdir=$3
shift 3
bad=0

includes=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]*\bapp/' \
  "$src"/link/* "$src"/keytable/* "$src"/lockcopies/* "$src"/report/* "$src"/filereplace/* "$src"/libraryload/* \
  "$src"/chipidwords/* "$src"/comports/* "$src"/d2xx/* 2>/dev/null)
if [ -n "$includes" ]; then
  echo "link/, keytable/, lockcopies/, report/ or a shared room include headers of app/:"
  echo "$includes"
  bad=1
fi

window_functions=$(for lib in user32 gdi32 comdlg32 comctl32 shell32; do
  "$nm" --defined-only "$libdir/lib$lib.a" 2>/dev/null | sed -n 's/.* __imp_\(_\?\)/\1/p'
done | sort -u)
[ -n "$window_functions" ] || { echo "no window functions read from $libdir"; exit 1; }
screen_functions=$(printf '%s\n' GetDC ReleaseDC GetDeviceCaps | sort)
allowed=
for library in "$@"; do
  if [ "$library" = --reads-screen ]; then
    allowed=$screen_functions
    continue
  fi
  # An stdcall import on x86 carries its argument size: _GetDC@4.
  calls=$("$nm" -u "$library" | sed -n 's/.* __imp_\(_\?\)/\1/p' | sort -u)
  [ -n "$calls" ] || { echo "no imported calls read from $library"; bad=1; continue; }
  window_calls=$(comm -12 <(echo "$window_functions") <(echo "$calls") | sed 's/@[0-9]*$//' |
    grep -vxF -f <(echo "${allowed:-none}") | sort -u)
  if [ -n "$window_calls" ]; then
    echo "$(basename "$library") calls window functions:" $window_calls
    bad=1
  fi
done
[ $bad -eq 0 ] && echo "link/, keytable/, report/ and the shared rooms point one way: no app/ header, no window call"
exit $bad
