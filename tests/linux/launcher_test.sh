#!/usr/bin/env bash
# ctest's linux_launcher: the Linux package's launcher as a user meets it,
# from the package itself (dist/qt52804_<version>_amd64.deb, unpacked), with
# the lock model on a pseudo-terminal as the cable's device. The launcher
# refuses root, so the user is "nobody" (the test itself runs as root: it
# makes a device of the dialout group):
#  1. as root, with no prefix yet and with the user's (as under sudo with
#     the user's home): nothing started, no file made or changed, the
#     message in a window and on the terminal, status 1 (--help and
#     --version 0, a wrong option 2, as options come first; make run's way
#     past the check is not the package's); on a desktop whose X server
#     asks for its authority, as under sudo with HOME kept and without, the
#     window really opens with the user's X authority;
#  2. a fresh XDG_DATA_HOME, --port LINK with no cable yet: the launcher
#     makes its Wine prefix, maps the usual cable names and LINK, and starts
#     the program; the window test (tests/linux/test_launcher.cpp) checks in
#     that prefix how it looks, finds no interface, asks for the cable to be
#     plugged in (the lock model started on LINK while the program runs),
#     finds it at the next choice, reads the lock and writes it back, asks
#     for it to be pulled out and finds it gone;
#  3. a second start reuses the prefix and lists the port again; the
#     prefix removed, the report's start makes it again with its ports (the
#     cable listed, the report naming a mapping that exists); the demo lists
#     its simulated interfaces, reads its lock and saves and loads a key
#     file named with Polish letters; --dpi 072, 0096, 00120 and 096 are
#     72, 96, 120 and 96 dpi and --raport FOLDER writes
#     FOLDER/qt52804-raport.txt;
#  4. the screen's scale: the demo with --dpi 120, 144 and 192, with the
#     desktop's Xft.dpi and at 96, every text whole at that dpi (measured in
#     the program's own process), the main window 1.4 and 1.8 times as wide
#     at 144 and 192 dpi as at 96; without xprop, 96 dpi and the terminal
#     says why;
#  5. the demo open, with its data folder in its environment
#     (QT52804_DEMO_DATA): the program's start with another --port maps it
#     (no message of an open program) and the demo goes on;
#  6. the program and the demo open, a newer prefix recipe (its stamp
#     changed): a second start, with another --dpi, opens a second window
#     within 60 s, leaves the prefix and its dpi as they are and says so, and
#     the open ones go on (the program without the demo's
#     QT52804_DEMO_DATA, though the environment had one); a start with
#     another --port then says that the program is open; at the next start
#     with nothing open the prefix is brought up to date;
#  7. a start that waits for another's lock gives up after 60 s, in a window;
#  8. a user who may not open the device (not in the dialout group, as a
#     USB-serial cable's device is) is told in a window what to do, then
#     gets the program without the device;
#  9. no Polish locale on the system (a stand-in `locale` says so): the
#     launcher makes one for the user and the report goes to a file named
#     with Polish letters; where it cannot be made, the report says why;
# 10. a program that cannot start: Wine's own words on the terminal;
# 11. the launcher's failures, each in a window titled QT52804-WH and on the
#     terminal: Wine missing (the desktop's own dialog tool: a stand-in
#     zenity that notes what it was asked, and the real xmessage), the data
#     folder or the prefix that cannot be made (with Wine's own words on the
#     terminal), a data folder left root's, read-only or unsearchable (at
#     once, with the command that mends it) or one no chmod mends (its lock
#     a folder or a pipe, a read-only file system: the cause on the
#     terminal, no command), the ports that cannot be mapped (the
#     launcher's message window under Wine; where Wine cannot reach the
#     display, the desktop's tool; Wine's words on the terminal); a window
#     the user closed is the answer (a table of the dialog tools' endings:
#     which tools are started, and the note when none showed it, naming a
#     tool's own failure apart from the display).
# Also: --help, --version and wrong options, and options whose value is
# empty (--raport "", --dpi=: the usage, status 2, nothing made or
# started); a wineserver that does not end holds the launcher for a
# bounded time only.
# Environment from tests/linux/CMakeLists.txt; DISPLAY from scripts/run-tests.
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
deb=$QT52804_DIST/qt52804_${QT52804_VERSION}_amd64.deb
[ -f "$deb" ] || { echo "no package $deb: run make dist first"; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "linux_launcher needs root (a device of the dialout group, a user of its own)"; exit 1; }
work=$QT52804_BUILD/test-work-linux
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# The emulated 32-bit half of Wine makes a new prefix slow here: every wait
# of the window test is stretched as for the x86 tests.
scale=1
case $("$here/scripts/x86-probe" 2>/dev/null) in emulated*) scale=6 ;; esac

user=nobody
as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
data=$work/data
prefix=$data/qt52804/wineprefix

spy_pid=
holder_pid=
auth_xvfb_pid=
# The read-only file system of a data-folder case (11), mounted for it alone.
ro_mount=$work/taken/read-only-file-system
stop_all() {
  local data_folder
  touch "$work/lock/done" "$work/lock/lock.stop" 2>/dev/null
  mountpoint -q "$ro_mount" 2>/dev/null && umount "$ro_mount"
  for data_folder in "$work/data" "$work/ports-data"; do
    [ -d "$data_folder/qt52804/wineprefix" ] &&
      "${as_user[@]}" env WINEPREFIX="$data_folder/qt52804/wineprefix" /usr/lib/wine/wineserver64 -k 2>/dev/null
  done
  [ -n "$spy_pid" ] && kill "$spy_pid" 2>/dev/null
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null
  [ -n "$auth_xvfb_pid" ] && kill "$auth_xvfb_pid" 2>/dev/null
  xprop -root -remove RESOURCE_MANAGER 2>/dev/null
}
trap stop_all EXIT
[ -d "$work" ] && stop_all
rm -rf "$work"
mkdir -p "$work/lock" "$work/home" "$work/bin" "$work/port" "$work/keys" "$work/said"
chmod 755 "$work"
dpkg-deb -x "$deb" "$work/root" || { echo "cannot unpack $deb"; exit 1; }
launcher=$work/root/usr/bin/qt52804
cp "$QT52804_TEST_PROGRAM" "$work/bin/test_launcher.exe"
cp "$QT52804_TEXT_FIT_PROBE" "$work/bin/"
probe=$work/bin/$(basename "$QT52804_TEXT_FIT_PROBE")
chown -R "$user:nogroup" "$work/lock" "$work/home" "$work/port" "$work/keys" "$work/said"

# The programs of the user's prefix, as the launcher's processes show them.
program_pattern="$work/root/usr/lib/qt52804/qt52804\.exe"
demo_pattern="$work/root/usr/lib/qt52804/demo/qt52804\.exe"

# The cable: the lock model on a pseudo-terminal of the user's, reached
# through a link, plugged in and pulled out when the window test asks (files
# plug-in and pull-out in the lock's folder).
link=$work/port/qt52804-test-lock
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 73 + 29) % 256 for i in range(250)))" >"$work/lock/lock.bin"
chown "$user" "$work/lock/lock.bin"
lock_pid=
plug_in() {
  rm -f "$work/lock/lock.stop"
  "${as_user[@]}" "$QT52804_PTY_LOCK" --link "$link" --table "$work/lock/lock.bin" --log "$work/lock/lock.log" \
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
for wrong in --colour "--dpi" "--dpi 12" "--dpi abc" "--dpi 0040" "--dpi 1000" "--demo --port /dev/ttyS0"; do
  # shellcheck disable=SC2086  # the options are words without spaces
  "$launcher" $wrong >/dev/null 2>&1
  [ $? -eq 2 ] || fail "wrong options \"$wrong\" do not end with 2"
done
# An option whose value is empty is refused as one without a value, as the
# user meets it (not as root, whom the launcher refuses anyway): the usage,
# status 2, and nothing made or started, neither the program's window in
# place of the report asked for nor the desktop's dpi in place of the one
# given. The data folder could be made there.
#   the options, as the shell reads them
refused_options=("--raport ''" "--demo --raport ''" "--dpi=" "--dpi ''" "--demo --dpi=" "--port ''" "--port=")
for given in "${refused_options[@]}"; do
  eval "options=($given)"
  "${as_user[@]}" env HOME="$work/home" XDG_DATA_HOME="$work/home/refused-data" timeout 300 "$launcher" \
    "${options[@]}" >"$work/refused-option.log" 2>&1 </dev/null
  status=$?
  [ $status -eq 2 ] || fail "refused option $given: the launcher ended with $status: $(cat "$work/refused-option.log")"
  head -n 1 "$work/refused-option.log" | grep -q '^Użycie: qt52804 ' ||
    fail "refused option $given: no usage: $(cat "$work/refused-option.log")"
  [ -e "$work/home/refused-data" ] && fail "refused option $given: the data folder was made"
  pgrep -u "$user" -f "($program_pattern|$demo_pattern)" >/dev/null && fail "refused option $given: a program runs"
  rm -rf "$work/home/refused-data"
done
status=0

# A stand-in for the desktop's dialog tool notes its arguments.
mkdir -p "$work/stubs"
cat >"$work/stubs/zenity" <<STUB
#!/bin/sh
printf '%s\n' "\$@" >>"$work/said/zenity.log"
STUB
chmod 755 "$work/stubs/zenity"
# Whether the stand-in was asked for a warning titled QT52804-WH holding $1.
zenity_showed() {
  grep -qxF -- '--warning' "$work/said/zenity.log" 2>/dev/null && grep -qxF -- '--title=QT52804-WH' "$work/said/zenity.log" &&
    grep -qF -- "$1" "$work/said/zenity.log"
}

# Runs the window test in the user's prefix as the user; $1 is the gtest
# filter. LOCPATH as the launcher gave Wine, when it made a locale.
window_test() {
  local filter=$1 locpath=
  [ -d "$data/qt52804/locale/pl_PL.UTF-8" ] && locpath=$data/qt52804/locale
  "${as_user[@]}" env HOME="$work/home" WINEPREFIX="$prefix" LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 \
    ${locpath:+LOCPATH="$locpath"} WINEDEBUG=-all \
    QT52804_TEST_TIME_SCALE=$scale QT52804_LAUNCHER_LINK="$link" QT52804_LAUNCHER_LOCK_DIR="$work/lock" \
    QT52804_LAUNCHER_DEVICE="$device" QT52804_LAUNCHER_DEMO_LOCK="$data/qt52804/demo/default-lock.bin" \
    QT52804_TEXT_FIT_PROBE="$probe" QT52804_LAUNCHER_DPI="${expected_dpi:-96}" \
    QT52804_LAUNCHER_MESSAGE="${expected_message:-}" QT52804_LAUNCHER_WIDTHS="$work/said/widths" \
    QT52804_LAUNCHER_KEY_FOLDER="$work/keys" QT52804_LAUNCHER_PROGRAMS="${expected_programs:-1}" \
    timeout 900 /usr/lib/wine/wine64 "$work/bin/test_launcher.exe" --gtest_filter="$filter" </dev/null
}

# The launcher with the options in `options`, as the user, in the
# background (its output in $work/$1.log); its pid in launcher_pid.
launch() {
  local name=$1
  "${as_user[@]}" env HOME="$work/home" XDG_DATA_HOME="$data" ${launcher_env[@]+"${launcher_env[@]}"} timeout 1200 \
    "$launcher" "${options[@]}" >"$work/$name.log" 2>&1 &
  launcher_pid=$!
}

# Waits (at most $2 s) until $1 processes of the user's programs (the
# program and the demo) run.
wait_for_programs() {
  local count=$1 seconds=$2
  for _ in $(seq $((seconds * 5))); do
    [ "$(pgrep -c -u "$user" -f "($program_pattern|$demo_pattern)")" -ge "$count" ] && return 0
    sleep 0.2
  done
  return 1
}

# Starts the launcher with `options` (see launch), waits for its first
# window, runs the window test there, then waits for the launcher's end,
# which must be `status` (0 unless set).
start_and_drive() {
  local name=$1 filter=$2
  local began
  began=$(date +%s)
  launch "$name"
  local pid=$launcher_pid
  # Wait for the launcher's first window: its message, or its program (the
  # `expected_running`th copy open, 1 unless set).
  for _ in $(seq 1200); do
    [ "$(pgrep -c -u "$user" -f "($program_pattern|$demo_pattern)")" -ge "${expected_running:-1}" ] && break
    pgrep -u "$user" -f "$work/root/usr/lib/qt52804/qt52804-message\.exe" >/dev/null && break
    kill -0 $pid 2>/dev/null || break
    sleep 1
  done
  window_test "$filter" || fail "$name: the window test failed"
  wait $pid
  local ended=$?
  [ $ended -eq "${status:-0}" ] || fail "$name: the launcher ended with $ended"
  echo "$name: $(($(date +%s) - began)) s; the launcher said:"
  sed 's/^/  /' "$work/$name.log"
}

# Every file under the folders given that changed since $work/marker.
changed_since_marker() { find "$@" -newer "$work/marker" 2>/dev/null; }

# 1. Root, before the user has a prefix: nothing made, the message.
root_message="Program QT52804-WH nie działa na koncie administratora (root)"
touch "$work/marker"
sleep 1
rm -f "$work/said/zenity.log"
env PATH="$work/stubs:$PATH" HOME="$work/home" XDG_DATA_HOME="$work/root-data" "$launcher" --demo \
  >"$work/root.log" 2>&1
status=$?
[ $status -eq 1 ] || fail "root: the launcher ended with $status"
zenity_showed "$root_message" || fail "root: no window with the message: $(cat "$work/said/zenity.log" 2>&1)"
grep -qF "$root_message" "$work/root.log" || fail "root: the terminal did not get the message"
grep -q 'sudo usermod -aG dialout NAZWA_UŻYTKOWNIKA' "$work/root.log" || fail "root: how to get the serial ports is not said"
[ -e "$work/root-data" ] && fail "root: a data folder was made"
[ -n "$(changed_since_marker "$work/home")" ] && fail "root: files changed in the home folder: $(changed_since_marker "$work/home")"
echo "root: the launcher said:"
sed 's/^/  /' "$work/root.log"
# Options come first, as root too.
for case in "--help|0" "--version|0" "--colour|2"; do
  IFS='|' read -r option expected <<<"$case"
  env HOME="$work/home" XDG_DATA_HOME="$work/root-data" "$launcher" "$option" >/dev/null 2>&1
  status=$?
  [ $status -eq "$expected" ] || fail "root: $option ended with $status, not $expected"
done
# make run's way past the root check needs the mark of make run's staged
# tree: the package's launcher, asked for it, refuses all the same.
env PATH="$work/stubs:$PATH" HOME="$work/home" XDG_DATA_HOME="$work/root-data" QT52804_MAKE_RUN_AS_ROOT=1 \
  "$launcher" --demo >"$work/root-make-run.log" 2>&1
status=$?
{ [ $status -eq 1 ] && grep -qF "$root_message" "$work/root-make-run.log"; } ||
  fail "root: with QT52804_MAKE_RUN_AS_ROOT=1 the package's launcher ended with $status: $(cat "$work/root-make-run.log")"
[ -e "$work/root-data" ] && fail "root: a data folder was made"
status=0

# Root on a desktop whose X server asks for its authority (Xvfb -auth), as
# under sudo: the window opens with the user's X authority, taken before the
# dialog tool gets a home of its own. The desktop did not set XAUTHORITY
# (sudo would keep it): the cookie is in the user's ~/.Xauthority. With HOME
# kept (the user's home), and with root's HOME, where the user's home comes
# from the user database: a user of the test's own, in a copy of /etc/passwd
# that the launcher alone sees (its own mount namespace). The real xmessage
# is the only dialog tool on PATH; Return, typed as a person types it,
# closes it.
x_display=
for n in $(seq 191 230); do
  { [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; } && continue
  x_display=:$n
  break
done
mkdir -p "$work/x" "$work/sudo-home" "$work/root-path"
cookie=$(mcookie)
: >"$work/x/server.auth"
: >"$work/sudo-home/.Xauthority"
xauth -q -f "$work/x/server.auth" add "$x_display" . "$cookie" &&
  xauth -q -f "$work/sudo-home/.Xauthority" add "$x_display" . "$cookie" || fail "root window: no X authority made"
chown -R "$user" "$work/sudo-home"
Xvfb "$x_display" -auth "$work/x/server.auth" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
auth_xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${x_display#:}" ] && break; sleep 0.1; done
DISPLAY=$x_display XAUTHORITY=/nonexistent xwininfo -root >/dev/null 2>&1 &&
  fail "root window: the X server $x_display lets in a client without its authority"
{ cat /etc/passwd; echo "qt52804-sudo:x:65530:65534::$work/sudo-home:/bin/sh"; } >"$work/passwd"
for tool in bash sh env id readlink dirname seq cat mkdir mktemp rm grep cut xmessage; do
  ln -sf "$(command -v "$tool")" "$work/root-path/$tool"
done
# The user database with the test's sudo user in it, as getent answers
# the launcher: a stand-in on its PATH, not a changed /etc/passwd (a private
# mount of one cannot be made in a chroot, where / is no mount point).
real_getent=$(command -v getent)
cat >"$work/root-path/getent" <<EOF
#!/bin/sh
if [ "\$1" = passwd ] && [ "\$2" = qt52804-sudo ]; then
  grep '^qt52804-sudo:' '$work/passwd'
  exit
fi
exec '$real_getent' "\$@"
EOF
chmod +x "$work/root-path/getent"
# The processes started by process $1, and theirs.
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}
for home_case in "kept|$work/sudo-home" "root's|/root"; do
  IFS='|' read -r name sudo_home <<<"$home_case"
  touch "$work/marker"
  sleep 1
  env -i PATH="$work/root-path" HOME="$sudo_home" USER=root SUDO_USER=qt52804-sudo SUDO_UID=65530 \
    SUDO_GID=65534 DISPLAY="$x_display" "$launcher" --demo >"$work/root-x-$name.log" 2>&1 &
  root_pid=$!
  window=
  for _ in $(seq 100); do
    window=$(DISPLAY=$x_display XAUTHORITY=$work/x/server.auth xdotool search --name '^QT52804-WH$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 $root_pid 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$window" ]; then
    DISPLAY=$x_display XAUTHORITY=$work/x/server.auth xdotool mousemove --window "$window" 10 10 key Return
  else
    fail "root window (sudo, HOME $name): no window on the display: $(cat "$work/root-x-$name.log")"
  fi
  for _ in $(seq 100); do kill -0 $root_pid 2>/dev/null || break; sleep 0.1; done
  for pid in $(descendants $root_pid); do [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = xmessage ] && kill "$pid"; done
  wait $root_pid
  status=$?
  [ $status -eq 1 ] || fail "root window (sudo, HOME $name): the launcher ended with $status"
  grep -qF "sudo usermod -aG dialout qt52804-sudo" "$work/root-x-$name.log" ||
    fail "root window (sudo, HOME $name): the terminal did not get the message"
  grep -qF '(tego komunikatu nie pokazało żadne okno' "$work/root-x-$name.log" &&
    fail "root window (sudo, HOME $name): the terminal says no window showed it"
  [ -n "$(changed_since_marker "$work/sudo-home")" ] &&
    fail "root window (sudo, HOME $name): files changed in the user's home: $(changed_since_marker "$work/sudo-home")"
  echo "root window (sudo, HOME $name): ${window:+shown and closed with Return; }the launcher said:"
  sed 's/^/  /' "$work/root-x-$name.log"
done
kill $auth_xvfb_pid 2>/dev/null
wait $auth_xvfb_pid 2>/dev/null
auth_xvfb_pid=
status=0

# 2. The first start, the cable plugged in and pulled out while the program
# runs. The user's desktop names a documents folder of its own.
"${as_user[@]}" mkdir -p "$work/home/.config" "$work/home/Dokumenty"
echo 'XDG_DOCUMENTS_DIR="$HOME/Dokumenty"' >"$work/home/.config/user-dirs.dirs"
chown "$user" "$work/home/.config/user-dirs.dirs"
mkdir -p "$data"
chown "$user:nogroup" "$data"
options=(--port "$link")
start_and_drive first 'LauncherStart.FirstStart'
grep -q 'środowisko Wine gotowe' "$work/first.log" || fail "first start: no prefix was made"
grep -q "porty: .* = /dev/ttyUSB0 .* $link\$" "$work/first.log" || fail "first start: the ports were not mapped"
# The prefix's Documents, where the guide sends key files, is that folder.
documents=$(readlink -f "$prefix/drive_c/users/$user/Documents")
[ "$documents" = "$work/home/Dokumenty" ] || fail "first start: the prefix's Documents is $documents"
# The write kept the lock's table there first: one copy, the user's own.
copies=("$work/home/Dokumenty/QT52804/Kopie zamków"/*.dat)
[ ${#copies[@]} -eq 1 ] && [ -f "${copies[0]}" ] || fail "first start: copies in the user's Documents: ${copies[*]}"
[ "$(stat -c %U "${copies[0]}")" = "$user" ] || fail "first start: the copy is not the user's: $(stat -c %U "${copies[0]}")"

# Root again, now with the user's prefix there, as under sudo keeping the
# user's home: still nothing of it run or changed. (The prefix's wineserver
# saves its registry when it ends: it has ended before.)
"${as_user[@]}" env WINEPREFIX="$prefix" timeout 120 /usr/lib/wine/wineserver64 -w
touch "$work/marker"
sleep 1
rm -f "$work/said/zenity.log"
env PATH="$work/stubs:$PATH" HOME="$work/home" XDG_DATA_HOME="$data" SUDO_USER=$user "$launcher" \
  >"$work/sudo.log" 2>&1
status=$?
[ $status -eq 1 ] || fail "sudo: the launcher ended with $status"
zenity_showed "sudo usermod -aG dialout $user" || fail "sudo: no window naming the user: $(cat "$work/said/zenity.log" 2>&1)"
[ -n "$(changed_since_marker "$work/home" "$data")" ] &&
  fail "sudo: files changed in the user's folders: $(changed_since_marker "$work/home" "$data")"
pgrep -u root -f "$program_pattern" >/dev/null && fail "sudo: the program runs as root"
status=0

# 3. Again, the cable there from the start; the report; the demo.
plug_in
start_and_drive second 'LauncherStart.SecondStart'
grep -q 'środowisko Wine' "$work/second.log" && fail "second start: the prefix was made again"
grep -q 'porty:' "$work/second.log" && fail "second start: the ports were mapped again, though nothing changed"

# The user removes the prefix (the manual page names it): the next start
# makes it again, and its ports with it, though the notes of the map beside
# the prefix still say it was made.
"${as_user[@]}" env WINEPREFIX="$prefix" timeout 120 /usr/lib/wine/wineserver64 -w
rm -rf "$prefix"

# The diagnostic report instead of the window, in the home folder, the
# cable still plugged in, from the prefix made again: the program's part
# (the bridge's port, mapped after the 32 usual cable names, as the one
# interface, with no chip-ID words to read) and the launcher's (Wine, the
# prefix, the port map, a mapping that exists in the prefix). It takes the
# place of an earlier, longer report whole, and leaves no file of its own
# making beside it.
report=$work/home/qt52804-raport.txt
for _ in $(seq 2000); do echo "wcześniejszy raport"; done >"$report"
chown "$user" "$report"
"${as_user[@]}" env HOME="$work/home" XDG_DATA_HOME="$data" timeout 1200 "$launcher" --port "$link" --raport \
  >"$work/report.log" 2>&1 </dev/null
status=$?
[ $status -eq 0 ] || fail "--raport ended with $status: $(cat "$work/report.log")"
if [ -f "$report" ]; then
  for expected in '[Program]' 'architektura: x64' '[FTD2XX.dll]' 'brakujące funkcje: FT_ReadEE' \
      'SN=COM33 TYP=3 EE=brak ID_BIBLIOTEKI=00000000 ID_EEPROM=brak ZGODNE=nie dotyczy' '[Linux]' \
      "pakiet: $QT52804_VERSION" 'Wine: wine-' "prefiks Wine: $prefix" \
      'porty programu: COM1,COM2,' ',COM32,COM33' "COM33: $link (" "grupy użytkownika: nogroup"; do
    tr -d '\r' <"$report" | grep -qF -- "$expected" ||
      fail "--raport: no \"$expected\" in the report"
  done
  grep -q 'wcześniejszy raport' "$report" && fail "--raport: a part of the earlier report is left in the new one"
  left=$(find "$work/home" -maxdepth 1 \( -name '.qt52804-raport.*' -o -name 'q52*.tmp' \) -printf '%f ')
  [ -z "$left" ] || fail "--raport: left beside the report: $left"
  pgrep -f "$program_pattern" >/dev/null && fail "--raport left the program running"
  grep -q 'środowisko Wine gotowe' "$work/report.log" || fail "--raport: the removed prefix was not made again"
  grep -q 'porty: ' "$work/report.log" || fail "--raport: the ports were not mapped in the prefix made again"
  [ "$(readlink "$prefix/dosdevices/com33")" = "$link" ] ||
    fail "--raport: the report names COM33 for $link, but the prefix's COM33 is \"$(readlink "$prefix/dosdevices/com33")\""
  echo "--raport: the report, $(wc -l <"$report") lines"
else
  fail "--raport: no report at $report; the launcher said: $(cat "$work/report.log")"
fi
pull_out
status=0

options=(--demo)
start_and_drive demo 'LauncherStart.Demo'
cmp -s "$data/qt52804/demo/default-lock.bin" "$work/root/usr/share/qt52804/demo/default-lock.bin" ||
  fail "demo: its lock is not the package's default one"
# The demo's write kept its lock's table in the demo's data folder, and the
# user's Documents hold the cable road's copy alone.
demo_copies=("$data/qt52804/demo/Kopie zamków"/*.dat)
[ ${#demo_copies[@]} -eq 1 ] && [ -f "${demo_copies[0]}" ] || fail "demo: its copies: ${demo_copies[*]}"
user_copies=("$work/home/Dokumenty/QT52804/Kopie zamków"/*.dat)
[ ${#user_copies[@]} -eq 1 ] || fail "demo: the user's Documents hold ${#user_copies[@]} copies"

# --dpi is a decimal number, with zeros before it too: 072 is 72 dpi (not
# octal 58), 096 and 0096 are 96, 00120 is 120. The demo's report says the
# dpi the program got.
# --raport naming a folder writes the report into it as
# qt52804-raport.txt, with nothing hidden left beside it.
#   --dpi | dpi | --raport | the report
mkdir -p "$work/home/raporty"
chown "$user" "$work/home/raporty"
for case in "072|72|$work/home/raporty|$work/home/raporty/qt52804-raport.txt" \
    "0096|96|$work/home/raporty/dpi-0096.txt|$work/home/raporty/dpi-0096.txt" \
    "00120|120|$work/home/raporty/dpi-00120.txt|$work/home/raporty/dpi-00120.txt" \
    "096|96|$work/home/raporty/dpi-096.txt|$work/home/raporty/dpi-096.txt"; do
  IFS='|' read -r given dpi target written <<<"$case"
  rm -f "$written"
  "${as_user[@]}" env HOME="$work/home" XDG_DATA_HOME="$data" timeout 600 "$launcher" --demo --dpi "$given" \
    --raport "$target" >"$work/dpi-$given.log" 2>&1 </dev/null
  status=$?
  [ $status -eq 0 ] || fail "--dpi $given --raport $target ended with $status: $(cat "$work/dpi-$given.log")"
  [ -f "$written" ] || fail "--raport $target: no report at $written: $(cat "$work/dpi-$given.log")"
  tr -d '\r' <"$written" 2>/dev/null | grep -qx "dpi: $dpi" ||
    fail "--dpi $given: the program's dpi is $(tr -d '\r' <"$written" 2>/dev/null | grep '^dpi:'), not $dpi"
  [ "$(cat "$prefix/.qt52804-dpi")" = "$dpi" ] || fail "--dpi $given: the prefix was given $(cat "$prefix/.qt52804-dpi") dpi"
  grep -qxF "qt52804: raport zapisany w $written" "$work/dpi-$given.log" ||
    fail "--raport $target: the terminal does not name $written: $(cat "$work/dpi-$given.log")"
  left=$(find "$work/home" "$work/home/raporty" -maxdepth 1 -name '.qt52804-raport.*' -printf '%p ')
  [ -z "$left" ] || fail "--raport $target: left behind: $left"
done
status=0

# 4. The screen's scale: given, then the desktop's. (A client stays
# connected, so that Xvfb keeps its resources between programs.)
for expected_dpi in 120 144 192; do
  options=(--demo --dpi "$expected_dpi")
  start_and_drive "dpi-$expected_dpi" 'LauncherStart.EveryTextWhole'
done
xprop -root -spy >/dev/null 2>&1 &
spy_pid=$!
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xcursor.size:\t24\nXft.dpi:\t144\n')"
expected_dpi=144
options=(--demo)
start_and_drive xft-dpi 'LauncherStart.EveryTextWhole'
xprop -root -remove RESOURCE_MANAGER
expected_dpi=96
start_and_drive dpi-96 'LauncherStart.EveryTextWhole'
# Without xprop (x11-utils, which the package only recommends) the
# desktop's scale cannot be read: 96 dpi whatever Xft.dpi says, and the
# terminal says so. Every program of the system on PATH but xprop.
mkdir -p "$work/no-xprop"
for tool in /usr/local/bin/* /usr/bin/* /bin/*; do
  [ "${tool##*/}" = xprop ] || [ -e "$work/no-xprop/${tool##*/}" ] || ln -s "$tool" "$work/no-xprop/${tool##*/}"
done
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t144\n')"
"${as_user[@]}" env PATH="$work/no-xprop" HOME="$work/home" XDG_DATA_HOME="$data" timeout 600 "$launcher" --demo \
  --raport "$work/home/raporty/bez-xprop.txt" >"$work/no-xprop.log" 2>&1 </dev/null
status=$?
[ $status -eq 0 ] || fail "no-xprop: --raport ended with $status: $(cat "$work/no-xprop.log")"
tr -d '\r' <"$work/home/raporty/bez-xprop.txt" 2>/dev/null | grep -qx 'dpi: 96' ||
  fail "no-xprop: the program's dpi is not 96: $(tr -d '\r' <"$work/home/raporty/bez-xprop.txt" 2>/dev/null | grep '^dpi:')"
grep -qF 'qt52804: skali pulpitu nie odczytano, bo brak programu xprop' "$work/no-xprop.log" ||
  fail "no-xprop: nothing said of the scale: $(cat "$work/no-xprop.log")"
# With xprop the same start reads it: the note is xprop's absence alone.
grep -q 'skali pulpitu' "$work/xft-dpi.log" "$work/dpi-96.log" && fail "xft-dpi: the scale is said to be unread"
xprop -root -remove RESOURCE_MANAGER
status=0
kill "$spy_pid" 2>/dev/null
spy_pid=
# The main window grows with the screen: at least 1.4 times as wide at 144
# dpi as at 96, 1.8 times at 192 (the widths the window test noted: the
# demo's at 96, then one a dpi run).
echo "main window widths (dpi width): $(tr '\n' ';' <"$work/said/widths")"
awk '{ width[$1] = $2 } END {
       if (!width[96] || !width[144] || !width[192]) { print "not measured at 96, 144 and 192 dpi"; exit 1 }
       if (width[144] < 1.4 * width[96]) { printf "at 144 dpi %d px, %.2f times as at 96\n", width[144], width[144] / width[96]; exit 1 }
       if (width[192] < 1.8 * width[96]) { printf "at 192 dpi %d px, %.2f times as at 96\n", width[192], width[192] / width[96]; exit 1 }
       printf "x%.2f at 144 dpi, x%.2f at 192\n", width[144] / width[96], width[192] / width[96] }' "$work/said/widths" ||
  fail "the main window does not grow enough with the screen"
expected_dpi=96

# 5. The demo open: the program's start with another --port maps it at once
# (the demo's wineserver goes on), with no message of an open program.
options=(--demo)
launch demo-open
demo_pid=$launcher_pid
wait_for_programs 1 600 || fail "demo-open: the demo did not start: $(cat "$work/demo-open.log")"
# The demo's data folder, where the program keeps the copies of its
# simulated lock's table, is in its environment as a Windows path.
demo_data="QT52804_DEMO_DATA=Z:${data//\//\\}\\qt52804\\demo"
demo_process=$(pgrep -u "$user" -f "$demo_pattern" | head -n 1)
tr '\0' '\n' <"/proc/$demo_process/environ" 2>/dev/null | grep -qxF "$demo_data" ||
  fail "demo-open: the demo's environment has no $demo_data: $(tr '\0' '\n' <"/proc/$demo_process/environ" 2>/dev/null | grep QT52804_)"
plug_in
# The lock's port moves from COM33 to COM34, a port the demo's wineserver
# did not have when it started.
beside_options=(--port /dev/null --port "$link")
options=("${beside_options[@]}")
expected_running=2
start_and_drive beside-demo 'LauncherStart.SecondStart'
expected_running=1
grep -q "porty: .*COM33,COM34 = .* /dev/null $link\$" "$work/beside-demo.log" || fail "beside-demo: the ports were not mapped"
grep -q 'otwarty' "$work/beside-demo.log" && fail "beside-demo: a message of an open program, with only the demo open"
pgrep -u "$user" -f "$demo_pattern" >/dev/null || fail "beside-demo: the demo is gone"

# 6. The program open beside the demo, and a newer recipe: a second start
# leaves the prefix as it is, and opens within 60 s; asked for another dpi,
# it leaves that as it is too (the open copies' wineserver has the old one)
# and says that the change waits.
# (With a QT52804_DEMO_DATA of the environment's, which is the demo's alone.)
launcher_env=(QT52804_DEMO_DATA='Z:\elsewhere')
launch program-open
launcher_env=()
program_pid=$launcher_pid
wait_for_programs 2 600 || fail "program-open: the program did not start: $(cat "$work/program-open.log")"
for p in $(pgrep -u "$user" -f "$program_pattern"); do
  tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -q '^QT52804_DEMO_DATA=' &&
    fail "program-open: the program ($p) has the demo's QT52804_DEMO_DATA"
done
stamp=$prefix/.qt52804-recipe
recipe=$(cat "$stamp")
echo 0 >"$stamp"
began=$(date +%s)
dpi_before=$(cat "$prefix/.qt52804-dpi")
options=("${beside_options[@]}" --dpi 144)
launch second-window
options=("${beside_options[@]}")
second_pid=$launcher_pid
wait_for_programs 3 60 || fail "second-window: no second window within 60 s: $(cat "$work/second-window.log")"
echo "second-window: open after $(($(date +%s) - began)) s"
[ "$(cat "$stamp")" = 0 ] || fail "second-window: the prefix was brought up to date while its programs ran"
grep -q 'środowisko Wine zostanie uaktualnione' "$work/second-window.log" ||
  fail "second-window: nothing said of the update that waits"
grep -q 'wielkość okien (144 dpi) zmieni się' "$work/second-window.log" ||
  fail "second-window: nothing said of the dpi that waits"
[ "$dpi_before" != 144 ] && [ "$(cat "$prefix/.qt52804-dpi")" = "$dpi_before" ] ||
  fail "second-window: the prefix's dpi was $dpi_before and is $(cat "$prefix/.qt52804-dpi")"
kill -0 $program_pid 2>/dev/null && kill -0 $demo_pid 2>/dev/null ||
  fail "second-window: an open program ended"
# Another --port while the program is open: said, and the map is kept.
options=(--port "$link")
expected_message="Program QT52804-WH jest już otwarty, więc nowe ustawienie portów (opcja --port) zadziała dopiero po jego zamknięciu i ponownym uruchomieniu."
expected_programs=4
start_and_drive other-ports 'LauncherRunning.PortsWaitForTheOpenProgram'
expected_programs=1
expected_message=
for pid in $demo_pid $program_pid $second_pid; do
  wait $pid || fail "an open copy's launcher ($pid) ended with $?"
done
echo "the copies open at once; the launchers said:"
sed 's/^/  /' "$work/demo-open.log" "$work/program-open.log" "$work/second-window.log"
pull_out
# Nothing open: the prefix is brought up to date now.
plug_in
options=("${beside_options[@]}")
start_and_drive updated 'LauncherStart.SecondStart'
grep -q 'środowisko Wine uaktualnione' "$work/updated.log" || fail "updated: the prefix was not brought up to date"
[ "$(cat "$stamp")" = "$recipe" ] || fail "updated: the stamp is $(cat "$stamp")"
pull_out

# 7. Another start holds the lock for longer than a minute. (flock -o: the
# lock is flock's alone, so that it ends with flock, not with its sleep.)
"${as_user[@]}" flock -o "$data/qt52804/.lock" sleep 150 &
holder_pid=$!
sleep 1
options=()
status=1
expected_message="Inne uruchomienie programu QT52804-WH od ponad minuty przygotowuje środowisko Wine"
began=$(date +%s)
start_and_drive lock-wait 'LauncherMessage.Shown'
waited=$(($(date +%s) - began))
{ [ $waited -ge 60 ] && [ $waited -le 120 ]; } || fail "lock-wait: gave up after $waited s"
kill $holder_pid 2>/dev/null
wait $holder_pid 2>/dev/null
holder_pid=
status=0
expected_message=

# 8. The user may not open the device given.
options=(--port "$device")
start_and_drive refused 'LauncherNoRights.NoRights'
grep -q "Brak uprawnień do urządzenia $device" "$work/refused.log" || fail "refused: nothing said on the terminal"

# 9. No Polish locale on the system: a stand-in `locale` says pl_PL.UTF-8 is
# not there, unless LOCPATH names a folder holding it.
mkdir -p "$work/no-polish" "$work/no-localedef"
cat >"$work/no-polish/locale" <<'STUB'
#!/bin/sh
if [ "${LC_ALL:-}" = pl_PL.UTF-8 ] && [ ! -d "${LOCPATH:-/nonexistent}/pl_PL.UTF-8" ]; then
  echo "locale: Cannot set LC_ALL to default locale: No such file or directory" >&2
  echo ANSI_X3.4-1968
  exit 0
fi
exec /usr/bin/locale "$@"
STUB
printf '#!/bin/sh\necho "localedef: cannot write (a stand-in)" >&2\nexit 4\n' >"$work/no-localedef/localedef"
chmod 755 "$work/no-polish/locale" "$work/no-localedef/localedef"
polish_report=$work/home/Łódź-raport.txt
"${as_user[@]}" env PATH="$work/no-polish:$PATH" HOME="$work/home" XDG_DATA_HOME="$data" timeout 600 "$launcher" \
  --raport "$polish_report" >"$work/locale.log" 2>&1 </dev/null
status=$?
[ $status -eq 0 ] || fail "locale: --raport ended with $status: $(cat "$work/locale.log")"
[ -d "$data/qt52804/locale/pl_PL.UTF-8" ] || fail "locale: no Polish locale made for the user"
tr -d '\r' <"$polish_report" 2>/dev/null | grep -q '^\[Linux\]' || fail "locale: no report at $polish_report"
grep -q 'przygotowuję polskie ustawienia regionalne' "$work/locale.log" || fail "locale: nothing said of the locale"
echo "locale: the launcher said:"
sed 's/^/  /' "$work/locale.log"
# Made once: the next start uses it.
"${as_user[@]}" env PATH="$work/no-polish:$PATH" HOME="$work/home" XDG_DATA_HOME="$data" timeout 600 "$launcher" \
  --raport "$polish_report" >"$work/locale-again.log" 2>&1 </dev/null
grep -q 'polskie ustawienia' "$work/locale-again.log" && fail "locale: made again"
# Where none can be made (the one made above set aside), the report says why.
mv "$data/qt52804/locale" "$work/locale-aside"
"${as_user[@]}" env PATH="$work/no-polish:$work/no-localedef:$PATH" HOME="$work/home" XDG_DATA_HOME="$data" \
  timeout 600 "$launcher" --raport "$work/home/bez-locale.txt" >"$work/no-locale.log" 2>&1 </dev/null
tr -d '\r' <"$work/home/bez-locale.txt" 2>/dev/null |
  grep -qF 'komunikat: Nie udało się przygotować polskich ustawień regionalnych' ||
  fail "no-locale: the report does not say why: $(cat "$work/no-locale.log")"
grep -qF 'a stand-in' "$work/no-locale.log" || fail "no-locale: localedef's words are not on the terminal"
rm -rf "$data/qt52804/locale"
mv "$work/locale-aside" "$data/qt52804/locale"
status=0

# 10. A program file Wine cannot run: its words on the terminal.
cp -a "$work/root" "$work/broken-root"
: >"$work/broken-root/usr/lib/qt52804/qt52804.exe"
"${as_user[@]}" env HOME="$work/home" XDG_DATA_HOME="$data" timeout 600 "$work/broken-root/usr/bin/qt52804" \
  >"$work/broken.log" 2>&1 </dev/null
status=$?
[ $status -ne 0 ] || fail "broken: the launcher ended with 0"
# Wine's start says in the OEM code page that it found no program to run:
# on the terminal in UTF-8.
grep -q '^qt52804: Wine napisało:' "$work/broken.log" && grep -q 'Nie udało się uruchomić aplikacji' "$work/broken.log" ||
  fail "broken: Wine's words are not on the terminal"
echo "broken: the launcher said:"
sed 's/^/  /' "$work/broken.log"
status=0

# 11. Failures. Runs the launcher (as the user) with the stand-in first on
# PATH; it must end with 1 and have shown (with the stand-in) a warning
# titled QT52804-WH holding $1, which the terminal got too.
expect_failure_window() {
  local text=$1 name=$2
  shift 2
  rm -f "$work/said/zenity.log"
  "${as_user[@]}" env PATH="$work/stubs:$PATH" HOME="$work/home" "$@" timeout 300 "$launcher" >"$work/$name.log" 2>&1
  local ended=$?
  [ $ended -eq 1 ] || fail "$name: the launcher ended with $ended"
  zenity_showed "$text" || fail "$name: no window with \"$text\": $(cat "$work/said/zenity.log" 2>&1)"
  grep -qF -- "$text" "$work/$name.log" || fail "$name: the terminal did not get \"$text\""
  echo "$name: the launcher said:"
  sed 's/^/  /' "$work/$name.log"
}
mkdir -p "$work/fresh"
chown "$user" "$work/fresh"
expect_failure_window "Brak Wine: nie ma programu $work/no-wine" wine-missing \
  env XDG_DATA_HOME="$work/fresh/data" QT52804_WINE="$work/no-wine"
[ -e "$work/fresh/data" ] && fail "wine-missing: a data folder was made without Wine"
expect_failure_window "Nie można utworzyć folderu /proc/qt52804" no-data-folder env XDG_DATA_HOME=/proc
# Wine that cannot make a prefix: its words reach the terminal.
printf '#!/bin/sh\necho "wine: cannot make the prefix (a stand-in that fails)" >&2\nexit 1\n' >"$work/failing-wine"
chmod 755 "$work/failing-wine"
expect_failure_window "Nie udało się przygotować środowiska Wine w folderze $work/fresh/data/qt52804/wineprefix" \
  no-prefix env XDG_DATA_HOME="$work/fresh/data" QT52804_WINE="$work/failing-wine"
grep -q 'a stand-in that fails' "$work/no-prefix.log" || fail "no-prefix: Wine's own words are not on the terminal"

# A data folder the user cannot write, each said at once (no minute's wait
# for a lock, no other start blamed, no wait on a lock that is a pipe) in
# the desktop's window (no Wine in a folder that may not be the user's):
# with the command that mends it where one can (chown for what another
# account owns, chmod where the user's own permissions forbid writing),
# else with no command, and the cause on the terminal. "@" is the folder.
#   case | how the folder is left | the window says | the terminal says
cannot_write="Nie można zapisywać w folderze"
mkdir -p "$work/taken"
for case in "root's|folder|sudo chown -R $user: \"@\"|nie należy do ciebie: @" \
    "lock root's|lock|sudo chown -R $user: \"@\"|nie należy do ciebie: @/.lock" \
    "read-only|read-only|chmod -R u+rwX \"@\"|" \
    "no search right|no-search|chmod -R u+rwX \"@\"|" \
    "lock read-only|lock-read-only|chmod -R u+rwX \"@\"|" \
    "lock a folder|lock-folder|$cannot_write @ z danymi|nie jest zwykłym plikiem: @/.lock" \
    "lock a pipe|lock-pipe|$cannot_write @ z danymi|nie jest zwykłym plikiem: @/.lock" \
    "read-only file system|ro-mount|$cannot_write @ z danymi|nie można zapisać pliku @/.lock: "; do
  IFS='|' read -r name left window terminal <<<"$case"
  folder=$work/taken/${name//[^a-z]/-}/qt52804
  window=${window//@/$folder}
  terminal=${terminal//@/$folder}
  if [ "$left" = ro-mount ]; then
    # A file system of its own, mounted read-only once the folder is made.
    [ "${folder%/qt52804}" = "$ro_mount" ] || fail "data-$left: the folder is not $ro_mount"
    mkdir -p "$ro_mount"
    if ! mount -t tmpfs -o size=1m qt52804-test "$ro_mount" 2>/dev/null; then
      echo "data-$left: not tried (no tmpfs can be mounted here)"
      continue
    fi
  fi
  mkdir -p "$folder/wineprefix"
  touch "$folder/.lock"
  case $left in
    folder) ;;
    lock) chown -R "$user" "$folder" && chown root "$folder/.lock" && chmod 644 "$folder/.lock" ;;
    read-only) chown -R "$user" "$folder" && chmod 555 "$folder" ;;
    no-search) chown -R "$user" "$folder" && chmod 644 "$folder" ;;
    lock-read-only) chown -R "$user" "$folder" && chmod 444 "$folder/.lock" ;;
    lock-folder) rm "$folder/.lock" && mkdir "$folder/.lock" && chown -R "$user" "$folder" ;;
    lock-pipe) rm "$folder/.lock" && mkfifo "$folder/.lock" && chown -R "$user" "$folder" ;;
    ro-mount) chown -R "$user" "$folder" && rm "$folder/.lock" && mount -o remount,ro "$ro_mount" ;;
  esac
  began=$(date +%s)
  expect_failure_window "$window" "data-$left" env XDG_DATA_HOME="${folder%/qt52804}"
  [ $(($(date +%s) - began)) -lt 20 ] || fail "data-$left: said after $(($(date +%s) - began)) s"
  grep -q 'Inne uruchomienie' "$work/data-$left.log" && fail "data-$left: another start is blamed"
  grep -qF "$folder" "$work/said/zenity.log" || fail "data-$left: the window does not name $folder"
  [ -z "$terminal" ] || grep -qF -- "qt52804: $terminal" "$work/data-$left.log" ||
    fail "data-$left: the terminal does not say \"$terminal\""
  if [[ $window == "$cannot_write"* ]]; then
    grep -qF 'chmod' "$work/data-$left.log" "$work/said/zenity.log" && fail "data-$left: chmod, which cannot mend it, is offered"
  fi
  [ "$left" != ro-mount ] || umount "$ro_mount" || fail "data-$left: $ro_mount stays mounted"
done
# A message window the user closed (Esc, the close box) is the answer: the
# same message never opens again in the next tool, which is tried only when
# one is missing or cannot reach the display. Stand-ins of the three tools
# note that they were started and end as told; Wine missing, so that the
# desktop's tools show the failure. "-": the tool is not there. A tool that
# failed for a reason of its own (another status, a crash) is named in the
# note with that failure, and the display is blamed only by a tool that
# said it could not reach it.
#   case | zenity: status, what it says | kdialog: status, what it says |
#   xmessage: status, what it says | the tools started | the terminal's note
cat >"$work/window-tool" <<STUB
#!/bin/sh
tool=\${0##*/}
echo "\$tool" >>"$work/said/tools.log"
case \$tool in
  zenity) status=\$ZENITY_STATUS says=\$ZENITY_SAYS ;;
  kdialog) status=\$KDIALOG_STATUS says=\$KDIALOG_SAYS ;;
  *) status=\$XMESSAGE_STATUS says=\$XMESSAGE_SAYS ;;
esac
[ -z "\$says" ] || echo "\$says" >&2
# 139: a crash, as the tool's own SIGSEGV.
[ "\$status" = 139 ] && kill -s SEGV \$\$
exit "\$status"
STUB
chmod 755 "$work/window-tool"
mkdir -p "$work/tool-path"
for tool in bash sh env id readlink dirname seq cat mkdir mktemp rm grep; do
  ln -sf "$(command -v "$tool")" "$work/tool-path/$tool"
done
no_display="cannot open display: :99"
window_cases=(
  "OK|0||0||0||zenity|"
  "closed|1||0||0||zenity|"
  "time-out|5||0||0||zenity|"
  "GTK 3 without the display|1|(zenity:7): Gtk-WARNING **: $no_display|0||0||zenity kdialog|"
  "GTK 4 without the display|1|Gtk-WARNING **: Failed to open display|0||0||zenity kdialog|"
  "zenity's error|255||0||0||zenity kdialog|"
  "no zenity|-||0||0||kdialog|"
  "kdialog closed|-||1||0||kdialog|"
  "Qt without the display|-||134|qt.qpa.xcb: could not connect to display :99|0||kdialog xmessage|"
  "none reaches the display|1|$no_display|134|qt.qpa.xcb: could not connect to display :99|1|Error: Can't open display: :99|zenity kdialog xmessage|nie połączyły się z ekranem"
  "zenity's error alone|255||-||-||zenity|nie pokazało żadne okno: zenity zakończył pracę błędem (kod wyjścia 255))"
  "kdialog crashed, xmessage without the display|-||139||1|Error: Can't open display: :99|kdialog xmessage|nie pokazało żadne okno: kdialog przerwał pracę (sygnał SIGSEGV), xmessage nie połączył się z ekranem)"
  "zenity's error, the others without the display|255||1|qt.qpa.xcb: could not connect to display :99|1|Error: Can't open display: :99|zenity kdialog xmessage|nie pokazało żadne okno: zenity zakończył pracę błędem (kod wyjścia 255), kdialog nie połączył się z ekranem, xmessage nie połączył się z ekranem)"
  "no tool|-||-||-|||brak programu zenity, kdialog i xmessage"
)
for case in "${window_cases[@]}"; do
  IFS='|' read -r name zenity_status zenity_says kdialog_status kdialog_says xmessage_status xmessage_says started note \
    <<<"$case"
  tools=$work/tools-${name//[^a-zA-Z0-9]/-}
  mkdir -p "$tools"
  [ "$zenity_status" = - ] || ln -sf "$work/window-tool" "$tools/zenity"
  [ "$kdialog_status" = - ] || ln -sf "$work/window-tool" "$tools/kdialog"
  [ "$xmessage_status" = - ] || ln -sf "$work/window-tool" "$tools/xmessage"
  rm -f "$work/said/tools.log"
  "${as_user[@]}" env -i PATH="$tools:$work/tool-path" HOME="$work/home" DISPLAY="$DISPLAY" \
    XDG_DATA_HOME="$work/fresh/data" QT52804_WINE="$work/no-wine" \
    ZENITY_STATUS="$zenity_status" ZENITY_SAYS="$zenity_says" KDIALOG_STATUS="$kdialog_status" \
    KDIALOG_SAYS="$kdialog_says" XMESSAGE_STATUS="$xmessage_status" XMESSAGE_SAYS="$xmessage_says" \
    "$launcher" >"$work/tools.log" 2>&1
  status=$?
  [ $status -eq 1 ] || fail "window tools, $name: the launcher ended with $status"
  [ "$(tr '\n' ' ' 2>/dev/null <"$work/said/tools.log")" = "${started:+$started }" ] ||
    fail "window tools, $name: started \"$(tr '\n' ' ' 2>/dev/null <"$work/said/tools.log")\", not \"$started\""
  said=$(grep -F '(tego komunikatu nie pokazało żadne okno' "$work/tools.log")
  if [ -n "$note" ]; then
    [[ $said == *"$note"* ]] || fail "window tools, $name: the terminal's note is \"$said\", not of \"$note\""
  else
    [ -z "$said" ] || fail "window tools, $name: the terminal says \"$said\""
  fi
done
status=0

# Wine without the xmessage's competitors: the real xmessage shows it, and
# Return, typed as a person types it, closes it. (Only the tools the
# launcher needs up to there on PATH: it does without mktemp.)
mkdir -p "$work/plain-path"
for tool in bash sh env id readlink dirname seq cat mkdir flock xmessage; do
  ln -sf "$(command -v "$tool")" "$work/plain-path/$tool"
done
"${as_user[@]}" env PATH="$work/plain-path" HOME="$work/home" XDG_DATA_HOME="$work/fresh/data" \
  QT52804_WINE="$work/no-wine" "$launcher" >"$work/xmessage.log" 2>&1 &
xmessage_launcher=$!
shown=
for _ in $(seq 100); do
  xmessage_pid=$(pgrep -u "$user" -x xmessage)
  window=$(xdotool search --name '^QT52804-WH$' 2>/dev/null | head -n 1)
  if [ -n "$xmessage_pid" ] && [ -n "$window" ]; then
    shown=1
    tr '\0' '\n' <"/proc/$xmessage_pid/cmdline" | grep -q '^Brak Wine' || fail "xmessage: not the message: $(tr '\0' ' ' <"/proc/$xmessage_pid/cmdline")"
    xdotool mousemove --window "$window" 10 10 key Return
    for _ in $(seq 50); do kill -0 "$xmessage_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$xmessage_pid" 2>/dev/null && { fail "xmessage: Return did not close it"; kill "$xmessage_pid"; }
    break
  fi
  sleep 0.1
done
[ -n "$shown" ] || fail "xmessage: no window titled QT52804-WH"
wait $xmessage_launcher
[ $? -eq 1 ] || fail "xmessage: the launcher did not end with 1"
grep -qF '(tego komunikatu nie pokazało żadne okno' "$work/xmessage.log" &&
  fail "xmessage: the terminal says no window showed the message: $(cat "$work/xmessage.log")"

# The ports that cannot be mapped, in a copy of the prefix: Wine's regedit
# fails for the port map only (a stand-in around Wine), and the launcher's
# message window says so.
cp -a "$data" "$work/ports-data"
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
data=$work/ports-data
prefix=$data/qt52804/wineprefix
options=()
launcher_env=(QT52804_WINE="$work/wine-no-ports")
status=1
expected_message="Nie udało się przypisać portów COM w środowisku Wine $prefix"
start_and_drive no-ports 'LauncherMessage.Shown'
grep -qF "$expected_message" "$work/no-ports.log" || fail "no-ports: nothing said on the terminal"
# The cause the message sends the user to the terminal for: what Wine said.
{ grep -qx 'qt52804: Wine napisało:' "$work/no-ports.log" &&
  grep -qxF 'regedit: cannot import (a stand-in)' "$work/no-ports.log"; } ||
  fail "no-ports: Wine's words are not on the terminal"
launcher_env=()
status=0
# The same where Wine cannot reach the display (its message window cannot
# show): the desktop's own tool shows the message.
no_x=
for n in $(seq 231 270); do
  { [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; } && continue
  no_x=:$n
  break
done
expect_failure_window "$expected_message" no-ports-no-display \
  env XDG_DATA_HOME="$data" QT52804_WINE="$work/wine-no-ports" DISPLAY="$no_x"
grep -qxF 'regedit: cannot import (a stand-in)' "$work/no-ports-no-display.log" ||
  fail "no-ports-no-display: Wine's words are not on the terminal"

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
(export QT52804_WINESERVER=$work/stuck-wineserver; . "$work/root/usr/share/qt52804/wine-prefix.sh"
 qt52804_wineserver_end "$work/stuck-prefix" 2)
[ -e "$work/stuck-ended" ] || fail "a wineserver that does not end was not ended"
[ $(( $(date +%s) - began )) -lt 30 ] || fail "waiting for a wineserver that does not end took $(( $(date +%s) - began )) s"

echo "launcher test: $failures failure(s)"
[ $failures -eq 0 ]
