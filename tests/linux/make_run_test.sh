#!/usr/bin/env bash
# ctest's make_run_as_root: `make run`'s road (scripts/run-demo) taken as
# root, as in a container or on a CI runner where the developer is root:
#  - the demo's window opens on the display, as root, in a Wine prefix with
#    the launcher's recipe (Marlett and MS Sans Serif in its fonts, 96 dpi,
#    code page 1250 through the Polish locale's name);
#  - the terminal says that the demo starts without the launcher's root
#    check, and nothing says that root is refused;
#  - the launcher of that staged tree refuses root without make run's
#    setting, and with the setting once the tree's mark is gone (the
#    package's launcher is tried in linux_launcher).
# Its own prefix (QT52804_RUN_DATA), not the developer's build/run-data.
# Environment from tests/linux/CMakeLists.txt; DISPLAY from scripts/run-tests.
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "skipped: make run as root needs root"; exit 77; }
work=$QT52804_BUILD/test-work-make-run
data=$work/run-data
prefix=$data/qt52804/wineprefix
tree=$here/build/linux-root
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

run_pid=
stop_all() {
  [ -d "$prefix" ] && WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k 2>/dev/null
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null
}
trap stop_all EXIT
[ -d "$work" ] && stop_all
rm -rf "$work"
mkdir -p "$work"

began=$(date +%s)
QT52804_RUN_DATA=$data timeout 1500 "$here/scripts/run-demo" >"$work/run.log" 2>&1 </dev/null &
run_pid=$!

# The demo's process (its program file in the staged tree, its prefix the
# test's), then its window on the display (Wine names its windows' process
# in _NET_WM_PID).
demo=
window=
for _ in $(seq 1200); do
  kill -0 $run_pid 2>/dev/null || break
  if [ -z "$demo" ]; then
    for pid in $(pgrep -u root -f "$tree/usr/lib/qt52804/demo/qt52804\.exe"); do
      grep -qsxzF "WINEPREFIX=$prefix" "/proc/$pid/environ" && demo=$pid
    done
  fi
  if [ -n "$demo" ]; then
    for candidate in $(xdotool search --onlyvisible --pid "$demo" --name 'QT52804-WH' 2>/dev/null); do
      window=$candidate
    done
    [ -n "$window" ] && break
  fi
  sleep 1
done
echo "make run as root: $(($(date +%s) - began)) s; it said:"
sed 's/^/  /' "$work/run.log"
if [ -z "$demo" ]; then
  fail "no demo started"
elif [ -z "$window" ]; then
  fail "the demo ($demo) shows no window on $DISPLAY"
else
  echo "the demo's window: $(xdotool getwindowname "$window")"
  [ "$(stat -c %u "/proc/$demo")" = 0 ] || fail "the demo does not run as root"
  for setting in LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8; do
    grep -qsxzF "$setting" "/proc/$demo/environ" || fail "the demo runs without $setting"
  done
fi
for font in marlett.ttf sserifee.fon; do
  [ -f "$prefix/drive_c/windows/Fonts/$font" ] || fail "the prefix has no $font"
done
[ -f "$prefix/.qt52804-recipe" ] || fail "the prefix is not stamped with the recipe"
[ "$(cat "$prefix/.qt52804-dpi" 2>/dev/null)" = 96 ] || fail "the prefix's dpi is \"$(cat "$prefix/.qt52804-dpi" 2>/dev/null)\""
grep -qF "run: as root: the demo starts without the launcher's root check" "$work/run.log" ||
  fail "the terminal does not say that the root check is passed by"
grep -qF 'nie działa na koncie administratora' "$work/run.log" && fail "root was refused"

# The demo ends (its prefix's server ended), and make run with it.
WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k 2>/dev/null
for _ in $(seq 60); do kill -0 $run_pid 2>/dev/null || break; sleep 1; done
kill -0 $run_pid 2>/dev/null && fail "make run did not end with the demo"
wait $run_pid 2>/dev/null
run_pid=

# The staged tree's launcher without make run's setting, and with it but
# without the tree's mark: root refused, nothing made.
#   case | the environment | the mark
for case in "no setting||mark" "no mark|QT52804_MAKE_RUN_AS_ROOT=1|"; do
  IFS='|' read -r name setting mark <<<"$case"
  if [ -n "$mark" ]; then : >"$tree/.qt52804-make-run"; else rm -f "$tree/.qt52804-make-run"; fi
  env -u DISPLAY -u QT52804_MAKE_RUN_AS_ROOT ${setting:+"$setting"} XDG_DATA_HOME="$work/refused" \
    "$tree/usr/bin/qt52804" --demo >"$work/refused.log" 2>&1
  status=$?
  [ $status -eq 1 ] || fail "$name: the staged launcher as root ended with $status"
  grep -qF 'nie działa na koncie administratora (root)' "$work/refused.log" || fail "$name: root not refused"
  [ -e "$work/refused" ] && fail "$name: a data folder was made"
done

echo "make run as root: $failures failure(s)"
[ $failures -eq 0 ]
