#!/usr/bin/env bash
# ctest's linux_launcher: the Linux package's launcher as a user meets it,
# from the package itself (dist/qt52804_<version>_amd64.deb, unpacked), with
# the lock model on a pseudo-terminal as the cable's device:
#  1. a fresh XDG_DATA_HOME, --port LINK with no cable yet: the launcher
#     makes its Wine prefix, maps the usual cable names and LINK, and starts
#     the program; the window test (tests/linux/test_launcher.cpp) checks in
#     that prefix how it looks, finds no interface, asks for the cable to be
#     plugged in (the lock model started on LINK while the program runs),
#     finds it at the next choice, reads the lock and writes it back, asks
#     for it to be pulled out and finds it gone;
#  2. a second start reuses the prefix and lists the port again; the demo
#     lists its simulated interfaces and reads its lock;
#  3. the screen's scale: the demo with --dpi 120, 144 and 192, and with the
#     desktop's Xft.dpi, every text whole at that dpi (measured in the
#     program's own process);
#  4. a user who may not open the device (nobody, and a device of the
#     dialout group as a USB-serial cable's is) is told in a window what to
#     do, then gets the program without the device;
#  5. the launcher's failures, each in a window titled QT52804-WH and on the
#     terminal: Wine missing (the desktop's own dialog tool: a stand-in
#     zenity that notes what it was asked, and the real xmessage), the data
#     folder or the prefix that cannot be made (with Wine's own words on the
#     terminal), the ports that cannot be mapped (the launcher's message
#     window under Wine).
# Also: --help, --version and wrong options; a wineserver that does not end
# holds the launcher for a bounded time only; --raport without a file, the
# cable plugged in: the program's diagnostic report and the launcher's part
# in ~/qt52804-raport.txt.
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

spy_pid=
stop_all() {
  touch "$work/lock/done" "$work/lock/lock.stop" 2>/dev/null
  for data in "$work/data" "$work/nobody-data" "$work/ports-data"; do
    WINEPREFIX=$data/qt52804/wineprefix /usr/lib/wine/wineserver64 -k 2>/dev/null
  done
  [ -n "$spy_pid" ] && kill "$spy_pid" 2>/dev/null
  xprop -root -remove RESOURCE_MANAGER 2>/dev/null
}
trap stop_all EXIT
stop_all
rm -rf "$work"
mkdir -p "$work/lock" "$work/home" "$work/bin"
chmod 755 "$work"
dpkg-deb -x "$deb" "$work/root" || { echo "cannot unpack $deb"; exit 1; }
launcher=$work/root/usr/bin/qt52804
cp "$QT52804_TEST_PROGRAM" "$work/bin/test_launcher.exe"
cp "$QT52804_TEXT_FIT_PROBE" "$work/bin/"
probe=$work/bin/$(basename "$QT52804_TEXT_FIT_PROBE")

# The cable: the lock model on a pseudo-terminal, reached through a link,
# plugged in and pulled out when the window test asks (files plug-in and
# pull-out in the lock's folder).
link=$work/port/qt52804-test-lock
mkdir -p "$work/port"
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 73 + 29) % 256 for i in range(250)))" >"$work/lock/lock.bin"
lock_pid=
plug_in() {
  rm -f "$work/lock/lock.stop"
  "$QT52804_PTY_LOCK" --link "$link" --table "$work/lock/lock.bin" --log "$work/lock/lock.log" \
    --stop "$work/lock/lock.stop" --max-seconds 1500 >/dev/null 2>&1 &
  lock_pid=$!
  for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.1; done
}
pull_out() {
  touch "$work/lock/lock.stop"
  [ -n "$lock_pid" ] && wait "$lock_pid"
  lock_pid=
}
serve_cable() {
  while [ ! -e "$work/lock/done" ]; do
    [ -e "$work/lock/plug-in" ] && { plug_in; rm -f "$work/lock/plug-in"; }
    [ -e "$work/lock/pull-out" ] && { pull_out; rm -f "$work/lock/pull-out"; }
    sleep 0.2
  done
  pull_out
}
serve_cable &

# A cable's device as udev leaves it: root's, read and write for dialout only.
device=$work/dev/ttyUSB7
mkdir -p "$work/dev"
: >"$device"
chown root:dialout "$device" && chmod 0660 "$device" || { echo "cannot make $device"; exit 1; }

"$launcher" --help >"$work/help.txt" 2>&1 || fail "--help ended with $?"
grep -q -- '--port URZĄDZENIE' "$work/help.txt" || fail "--help: $(cat "$work/help.txt")"
grep -q -- '--dpi N' "$work/help.txt" || fail "--help does not name --dpi"
[ "$("$launcher" --version)" = "qt52804 $QT52804_VERSION" ] || fail "--version: $("$launcher" --version)"
for wrong in --colour "--dpi" "--dpi 12" "--dpi abc" "--demo --port /dev/ttyS0"; do
  # shellcheck disable=SC2086
  "$launcher" $wrong >/dev/null 2>&1
  [ $? -eq 2 ] || fail "wrong options \"$wrong\" do not end with 2"
done

# Runs the window test in the prefix under $1, with $2 as home, as the user
# of the rest ($4...); $3 is the gtest filter.
window_test() {
  local data=$1 home=$2 filter=$3
  shift 3
  "$@" env HOME="$home" WINEPREFIX="$data/qt52804/wineprefix" LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 WINEDEBUG=-all \
    QT52804_TEST_TIME_SCALE=$scale QT52804_LAUNCHER_LINK="$link" QT52804_LAUNCHER_LOCK_DIR="$work/lock" \
    QT52804_LAUNCHER_DEVICE="$device" QT52804_LAUNCHER_DEMO_LOCK="$data/qt52804/demo/default-lock.bin" \
    QT52804_TEXT_FIT_PROBE="$probe" QT52804_LAUNCHER_DPI="${expected_dpi:-96}" \
    QT52804_LAUNCHER_MESSAGE="${expected_message:-}" \
    timeout 900 /usr/lib/wine/wine64 "$work/bin/test_launcher.exe" --gtest_filter="$filter" </dev/null
}

# Starts the launcher with the options in `options` in the background (data
# folder $2, home $3, as the user of the rest), waits for its first window,
# runs the window test there, then waits for the launcher's end, which
# must be `status` (0 unless set).
start_and_drive() {
  local name=$1 data=$2 home=$3 filter=$4
  shift 4
  local as=("$@")
  local began
  began=$(date +%s)
  "${as[@]}" env HOME="$home" XDG_DATA_HOME="$data" ${launcher_env[@]+"${launcher_env[@]}"} timeout 1200 \
    "$launcher" "${options[@]}" >"$work/$name.log" 2>&1 &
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
  local ended=$?
  [ $ended -eq "${status:-0}" ] || fail "$name: the launcher ended with $ended"
  echo "$name: $(( $(date +%s) - began )) s; the launcher said:"
  sed 's/^/  /' "$work/$name.log"
}

# 1. The first start, the cable plugged in and pulled out while the program
# runs. The user's desktop names a documents folder of its own.
mkdir -p "$work/home/.config" "$work/home/Dokumenty"
echo 'XDG_DOCUMENTS_DIR="$HOME/Dokumenty"' >"$work/home/.config/user-dirs.dirs"
options=(--port "$link")
start_and_drive first "$work/data" "$work/home" 'LauncherStart.FirstStart'
grep -q 'środowisko Wine gotowe' "$work/first.log" || fail "first start: no prefix was made"
grep -q "porty: .* = /dev/ttyUSB0 .* $link\$" "$work/first.log" || fail "first start: the ports were not mapped"
# The prefix's Documents, where the guide sends key files, is that folder.
documents=$(readlink -f "$work/data/qt52804/wineprefix/drive_c/users/$(id -un)/Documents")
[ "$documents" = "$work/home/Dokumenty" ] || fail "first start: the prefix's Documents is $documents"

# 2. Again, the cable there from the start; then the demo.
plug_in
start_and_drive second "$work/data" "$work/home" 'LauncherStart.SecondStart'
grep -q 'środowisko Wine' "$work/second.log" && fail "second start: the prefix was made again"
grep -q 'porty:' "$work/second.log" && fail "second start: the ports were mapped again, though nothing changed"

# The diagnostic report instead of the window, in the home folder, the
# cable still plugged in: the program's part (the bridge's port, mapped
# after the 32 usual cable names, as the one interface, with no chip-ID
# words to read) and the launcher's (Wine, the prefix, the port map). It
# takes the place of an earlier, longer report whole, and leaves no file
# of its own making beside it.
report=$work/home/qt52804-raport.txt
for _ in $(seq 2000); do echo "wcześniejszy raport"; done >"$report"
env HOME="$work/home" XDG_DATA_HOME="$work/data" timeout 600 "$launcher" --port "$link" --raport \
  >"$work/report.log" 2>&1 </dev/null
status=$?
[ $status -eq 0 ] || fail "--raport ended with $status: $(cat "$work/report.log")"
if [ -f "$report" ]; then
  for expected in '[Program]' 'architektura: x64' '[FTD2XX.dll]' 'brakujące funkcje: FT_ReadEE' \
      'SN=COM33 TYP=3 EE=brak ID_BIBLIOTEKI=00000000 ID_EEPROM=brak ZGODNE=nie dotyczy' '[Linux]' \
      "pakiet: $QT52804_VERSION" 'Wine: wine-' "prefiks Wine: $work/data/qt52804/wineprefix" \
      'porty programu: COM1,COM2,' ',COM32,COM33' "COM33: $link (" "grupy użytkownika: $(id -Gn)"; do
    tr -d '\r' <"$report" | grep -qF -- "$expected" ||
      fail "--raport: no \"$expected\" in the report"
  done
  grep -q 'wcześniejszy raport' "$report" && fail "--raport: a part of the earlier report is left in the new one"
  left=$(find "$work/home" -maxdepth 1 \( -name '.qt52804-raport.*' -o -name 'q52*.tmp' \) -printf '%f ')
  [ -z "$left" ] || fail "--raport: left beside the report: $left"
  pgrep -f "$work/root/usr/lib/qt52804/qt52804\.exe" >/dev/null && fail "--raport left the program running"
  echo "--raport: the report, $(wc -l <"$report") lines"
else
  fail "--raport: no report at $report; the launcher said: $(cat "$work/report.log")"
fi
pull_out

options=(--demo)
start_and_drive demo "$work/data" "$work/home" 'LauncherStart.Demo'
cmp -s "$work/data/qt52804/demo/default-lock.bin" "$work/root/usr/share/qt52804/demo/default-lock.bin" ||
  fail "demo: its lock is not the package's default one"

# 3. The screen's scale: given, then the desktop's. (A client stays
# connected, so that Xvfb keeps its resources between programs.)
for expected_dpi in 120 144 192; do
  options=(--demo --dpi "$expected_dpi")
  start_and_drive "dpi-$expected_dpi" "$work/data" "$work/home" 'LauncherStart.EveryTextWhole'
done
xprop -root -spy >/dev/null 2>&1 &
spy_pid=$!
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xcursor.size:\t24\nXft.dpi:\t144\n')"
expected_dpi=144
options=(--demo)
start_and_drive xft-dpi "$work/data" "$work/home" 'LauncherStart.EveryTextWhole'
xprop -root -remove RESOURCE_MANAGER
expected_dpi=96
start_and_drive dpi-96 "$work/data" "$work/home" 'LauncherStart.EveryTextWhole'
kill "$spy_pid" 2>/dev/null
spy_pid=

# 4. nobody, with a copy of that prefix as their own (a prefix must belong to
# its user), not in the dialout group.
mkdir -p "$work/nobody-data" "$work/nobody-home"
cp -a "$work/data/qt52804" "$work/nobody-data/"
# Debian's Wine notes there where its server's folder is: that one is root's.
rm -f "$work/nobody-data/qt52804/wineprefix/wineserver"
chown -R nobody:nogroup "$work/nobody-data" "$work/nobody-home"
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
options=(--port "$device")
start_and_drive refused "$work/nobody-data" "$work/nobody-home" 'LauncherNoRights.NoRights' "${as_nobody[@]}"
grep -q "Brak uprawnień do urządzenia $device" "$work/refused.log" || fail "refused: nothing said on the terminal"

# 5. Failures. A stand-in for the desktop's dialog tool notes its arguments.
mkdir -p "$work/stubs"
cat >"$work/stubs/zenity" <<STUB
#!/bin/sh
printf '%s\n' "\$@" >>"$work/zenity.log"
STUB
chmod 755 "$work/stubs/zenity"
# Runs the launcher ($2...) with the stand-in first on PATH; it must end
# with 1 and have shown (with the stand-in) a warning titled QT52804-WH
# holding $1, which the terminal got too.
expect_failure_window() {
  local text=$1 name=$2
  shift 2
  rm -f "$work/zenity.log"
  env PATH="$work/stubs:$PATH" HOME="$work/home" "$@" "$launcher" >"$work/$name.log" 2>&1
  local ended=$?
  [ $ended -eq 1 ] || fail "$name: the launcher ended with $ended"
  grep -qxF -- '--warning' "$work/zenity.log" 2>/dev/null && grep -qxF -- '--title=QT52804-WH' "$work/zenity.log" &&
    grep -qF -- "$text" "$work/zenity.log" || fail "$name: no window with \"$text\": $(cat "$work/zenity.log" 2>&1)"
  grep -qF -- "$text" "$work/$name.log" || fail "$name: the terminal did not get \"$text\""
  echo "$name: the launcher said:"
  sed 's/^/  /' "$work/$name.log"
}
expect_failure_window "Brak Wine: nie ma programu $work/no-wine" wine-missing \
  env XDG_DATA_HOME="$work/fresh-data" QT52804_WINE="$work/no-wine"
[ -e "$work/fresh-data" ] && fail "wine-missing: a data folder was made without Wine"
expect_failure_window "Nie można utworzyć folderu /proc/qt52804" no-data-folder env XDG_DATA_HOME=/proc
# Wine that cannot make a prefix: its words reach the terminal.
printf '#!/bin/sh\necho "wine: cannot make the prefix (a stand-in that fails)" >&2\nexit 1\n' >"$work/failing-wine"
chmod 755 "$work/failing-wine"
expect_failure_window "Nie udało się przygotować środowiska Wine w folderze $work/fresh-data/qt52804/wineprefix" \
  no-prefix env XDG_DATA_HOME="$work/fresh-data" QT52804_WINE="$work/failing-wine"
grep -q 'a stand-in that fails' "$work/no-prefix.log" || fail "no-prefix: Wine's own words are not on the terminal"

# Wine without the xmessage's competitors: the real xmessage shows it.
mkdir -p "$work/plain-path"
for tool in bash sh env readlink dirname seq cat mkdir flock xmessage; do
  ln -sf "$(command -v "$tool")" "$work/plain-path/$tool"
done
env PATH="$work/plain-path" HOME="$work/home" XDG_DATA_HOME="$work/fresh-data" QT52804_WINE="$work/no-wine" \
  "$launcher" >"$work/xmessage.log" 2>&1 &
xmessage_launcher=$!
shown=
for _ in $(seq 100); do
  xmessage_pid=$(pgrep -P $xmessage_launcher -x xmessage)
  if [ -n "$xmessage_pid" ] && xwininfo -root -tree 2>/dev/null | grep -q '"QT52804-WH"'; then
    shown=1
    tr '\0' '\n' <"/proc/$xmessage_pid/cmdline" | grep -q '^Brak Wine' || fail "xmessage: not the message: $(tr '\0' ' ' <"/proc/$xmessage_pid/cmdline")"
    kill "$xmessage_pid"
    break
  fi
  sleep 0.1
done
[ -n "$shown" ] || fail "xmessage: no window titled QT52804-WH"
wait $xmessage_launcher
[ $? -eq 1 ] || fail "xmessage: the launcher did not end with 1"

# The ports that cannot be mapped, in the prefix made above: Wine's regedit
# fails for the port map only (a stand-in around Wine), and the launcher's
# message window says so.
cp -a "$work/data" "$work/ports-data"
rm -f "$work/ports-data/qt52804/ports"
cat >"$work/wine-no-ports" <<'WINE'
#!/bin/sh
# Wine, except that importing the port map fails.
for arg; do
  case $arg in
    Z:*) file=$(printf '%s' "${arg#Z:}" | tr '\\' /)
         grep -q 'Wine\\Ports' "$file" 2>/dev/null && { echo "regedit: cannot import (a stand-in)" >&2; exit 1; } ;;
  esac
done
exec /usr/lib/wine/wine64 "$@"
WINE
chmod 755 "$work/wine-no-ports"
options=()
launcher_env=(QT52804_WINE="$work/wine-no-ports")
status=1
expected_message="Nie udało się przypisać portów COM w środowisku Wine $work/ports-data/qt52804/wineprefix"
start_and_drive no-ports "$work/ports-data" "$work/home" 'LauncherMessage.Shown'
grep -qF "$expected_message" "$work/no-ports.log" || fail "no-ports: nothing said on the terminal"
launcher_env=()
status=0

# A wineserver that will not end (a hung helper in the prefix) holds the
# launcher for a bounded time only: then it is ended.
cat >"$work/stuck-wineserver" <<STUB
#!/bin/sh
case "\$1" in
  -w) [ -e "$work/stuck-ended" ] || sleep 600 ;;
  -k) touch "$work/stuck-ended" ;;
esac
STUB
chmod 755 "$work/stuck-wineserver"
began=$(date +%s)
(QT52804_WINESERVER=$work/stuck-wineserver; . "$work/root/usr/share/qt52804/wine-prefix.sh"
 qt52804_wineserver_end "$work/stuck-prefix" 2)
[ -e "$work/stuck-ended" ] || fail "a wineserver that does not end was not ended"
[ $(( $(date +%s) - began )) -lt 30 ] || fail "waiting for a wineserver that does not end took $(( $(date +%s) - began )) s"

echo "launcher test: $failures failure(s)"
[ $failures -eq 0 ]
