#!/usr/bin/env bash
# ctest's linux_launcher: the Linux package's launcher as a user meets it,
# from the package itself (dist/qt52804_<version>_amd64.deb, unpacked), with
# the lock model on a pseudo-terminal as the cable's device:
#  1. a fresh XDG_DATA_HOME: the launcher makes its Wine prefix, maps the
#     device given with --port as COM1 and starts the program; the window
#     test (tests/linux/test_launcher.cpp) checks in that prefix how it
#     looks, reads the lock and writes it back;
#  2. a second start reuses the prefix and lists the port again; the demo
#     lists its simulated interfaces and reads its lock;
#  3. a user who may not open the device (nobody, and a device of the
#     dialout group as a USB-serial cable's is) is told in a window what to
#     do, then gets the program without the device.
# Also: --help, --version and a wrong option; --raport without a file: the
# program's diagnostic report and the launcher's part in ~/qt52804-raport.txt.
# Environment from tests/linux/CMakeLists.txt; DISPLAY from scripts/run-tests.
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
deb=$QT52804_DIST/qt52804_${QT52804_VERSION}_amd64.deb
[ -f "$deb" ] || { echo "no package $deb: run make dist first"; exit 1; }
work=$QT52804_BUILD/test-work-linux
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# The emulated 32-bit half of Wine makes a new prefix slow here: every wait
# of the window test is stretched as for the x86 tests.
scale=1
case $("$here/scripts/x86-probe" 2>/dev/null) in emulated*) scale=6 ;; esac

stop_all() {
  touch "$work/lock/lock.stop" 2>/dev/null
  for data in "$work/data" "$work/nobody-data"; do
    WINEPREFIX=$data/qt52804/wineprefix /usr/lib/wine/wineserver64 -k 2>/dev/null
  done
}
trap stop_all EXIT
stop_all
rm -rf "$work"
mkdir -p "$work/lock" "$work/home" "$work/bin"
chmod 755 "$work"
dpkg-deb -x "$deb" "$work/root" || { echo "cannot unpack $deb"; exit 1; }
launcher=$work/root/usr/bin/qt52804
cp "$QT52804_TEST_PROGRAM" "$work/bin/test_launcher.exe"

# The cable: the lock model on a pseudo-terminal, reached through a link.
link=$work/port/qt52804-test-lock
mkdir -p "$work/port"
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 73 + 29) % 256 for i in range(250)))" >"$work/lock/lock.bin"
"$QT52804_PTY_LOCK" --link "$link" --table "$work/lock/lock.bin" --log "$work/lock/lock.log" \
  --stop "$work/lock/lock.stop" --max-seconds 1500 >/dev/null 2>&1 &
for _ in $(seq 100); do grep -q ' READY ' "$work/lock/lock.log" 2>/dev/null && break; sleep 0.1; done
grep -q ' READY ' "$work/lock/lock.log" || { echo "the lock model did not start"; cat "$work/lock/lock.log"; exit 1; }
# A cable's device as udev leaves it: root's, read and write for dialout only.
device=$work/dev/ttyUSB7
mkdir -p "$work/dev"
: >"$device"
chown root:dialout "$device" && chmod 0660 "$device" || { echo "cannot make $device"; exit 1; }

"$launcher" --help >"$work/help.txt" 2>&1 || fail "--help ended with $?"
grep -q -- '--port URZĄDZENIE' "$work/help.txt" || fail "--help: $(cat "$work/help.txt")"
[ "$("$launcher" --version)" = "qt52804 $QT52804_VERSION" ] || fail "--version: $("$launcher" --version)"
"$launcher" --colour >/dev/null 2>&1
[ $? -eq 2 ] || fail "a wrong option does not end with 2"

# Runs the window test in the prefix under $1, with $2 as home, as the user
# of the rest ($3...).
window_test() {
  local data=$1 home=$2 filter=$3
  shift 3
  "$@" env HOME="$home" WINEPREFIX="$data/qt52804/wineprefix" LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 WINEDEBUG=-all \
    QT52804_TEST_TIME_SCALE=$scale QT52804_LAUNCHER_LINK="$link" QT52804_LAUNCHER_LOCK_DIR="$work/lock" \
    QT52804_LAUNCHER_DEVICE="$device" QT52804_LAUNCHER_DEMO_LOCK="$data/qt52804/demo/default-lock.bin" \
    timeout 900 /usr/lib/wine/wine64 "$work/bin/test_launcher.exe" --gtest_filter="$filter" </dev/null
}

# Starts the launcher with the options in `options` in the background (data folder $2,
# home $3, as the user of the rest), waits until its prefix is ready, runs
# the window test there, then waits for the launcher's end.
start_and_drive() {
  local name=$1 data=$2 home=$3 filter=$4
  shift 4
  local as=("$@")
  local began
  began=$(date +%s)
  "${as[@]}" env HOME="$home" XDG_DATA_HOME="$data" timeout 1200 "$launcher" "${options[@]}" \
    >"$work/$name.log" 2>&1 &
  local launcher_pid=$!
  # The launcher restarts the prefix's wineserver while it maps the ports,
  # which would end a window test started before: wait for its first window.
  for _ in $(seq 1200); do
    pgrep -f "$work/root/usr/lib/qt52804/(demo/)?qt52804(-message)?\.exe" >/dev/null && break
    kill -0 $launcher_pid 2>/dev/null || break
    sleep 1
  done
  window_test "$data" "$home" "$filter" "${as[@]}" || fail "$name: the window test failed"
  wait $launcher_pid
  local status=$?
  [ $status -eq 0 ] || fail "$name: the launcher ended with $status"
  echo "$name: $(( $(date +%s) - began )) s; the launcher said:"
  sed 's/^/  /' "$work/$name.log"
}

options=(--port "$link")
start_and_drive first "$work/data" "$work/home" 'LauncherStart.FirstStart'
grep -q 'środowisko Wine gotowe' "$work/first.log" || fail "first start: no prefix was made"
grep -q "porty: COM1 = $link" "$work/first.log" || fail "first start: $link was not mapped to COM1"

start_and_drive second "$work/data" "$work/home" 'LauncherStart.SecondStart'
grep -q 'środowisko Wine' "$work/second.log" && fail "second start: the prefix was made again"
grep -q 'porty:' "$work/second.log" && fail "second start: the ports were mapped again, though nothing changed"

# The diagnostic report instead of the window, in the home folder: the
# program's part (the bridge's port as the one interface, with no chip-ID
# words to read) and the launcher's (Wine, the prefix, the port map).
report=$work/home/qt52804-raport.txt
env HOME="$work/home" XDG_DATA_HOME="$work/data" timeout 600 "$launcher" --port "$link" --raport \
  >"$work/report.log" 2>&1 </dev/null
status=$?
[ $status -eq 0 ] || fail "--raport ended with $status: $(cat "$work/report.log")"
if [ -f "$report" ]; then
  for expected in '[Program]' 'architektura: x64' '[FTD2XX.dll]' 'brakujące funkcje: FT_ReadEE' \
      'SN=COM1 TYP=3 EE=brak ID_BIBLIOTEKI=00000000 ID_EEPROM=brak ZGODNE=nie dotyczy' '[Linux]' \
      "pakiet: $QT52804_VERSION" 'Wine: wine-' "prefiks Wine: $work/data/qt52804/wineprefix" \
      'porty programu: COM1' "COM1: $link (" "grupy użytkownika: $(id -Gn)"; do
    tr -d '\r' <"$report" | grep -qF -- "$expected" ||
      fail "--raport: no \"$expected\" in the report"
  done
  pgrep -f "$work/root/usr/lib/qt52804/qt52804\.exe" >/dev/null && fail "--raport left the program running"
  echo "--raport: the report, $(wc -l <"$report") lines"
else
  fail "--raport: no report at $report; the launcher said: $(cat "$work/report.log")"
fi

options=(--demo)
start_and_drive demo "$work/data" "$work/home" 'LauncherStart.Demo'
cmp -s "$work/data/qt52804/demo/default-lock.bin" "$work/root/usr/share/qt52804/demo/default-lock.bin" ||
  fail "demo: its lock is not the package's default one"

# nobody, with a copy of that prefix as their own (a prefix must belong to
# its user), not in the dialout group.
mkdir -p "$work/nobody-data" "$work/nobody-home"
cp -a "$work/data/qt52804" "$work/nobody-data/"
# Debian's Wine notes there where its server's folder is: that one is root's.
rm -f "$work/nobody-data/qt52804/wineprefix/wineserver"
chown -R nobody:nogroup "$work/nobody-data" "$work/nobody-home"
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
options=(--port "$device")
start_and_drive refused "$work/nobody-data" "$work/nobody-home" 'LauncherNoRights.NoRights' \
  "${as_nobody[@]}"
grep -q "Brak uprawnień do urządzenia $device" "$work/refused.log" || fail "refused: nothing said on the terminal"

echo "launcher test: $failures failure(s)"
[ $failures -eq 0 ]
