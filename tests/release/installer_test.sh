#!/usr/bin/env bash
# ctest's release_installer: the installer (a 32-bit program) run silently
# (/S) under Wine in a fresh prefix, the way the x86 program's tests run it
# (natively, or emulated by QEMU where the kernel refuses 32-bit programs;
# skipped, with the reason, where 32-bit programs cannot run at all). Then:
#  - what it installed: the 64-bit program with our 64-bit chip-ID library
#    (the prefix is a 64-bit Windows), the guide, the bridge in com\, the
#    uninstaller, and no driver library beside the program; the Start-menu
#    entries; the uninstaller registered;
#  - the Start-menu entry of the diagnostic report: the installed program
#    with /raport, which writes the report on the user's desktop and says
#    so in a box (answered through the test driver);
#  - the installed program started through the test driver: it finds the
#    driver in the system folder (the simulated one put there, as the
#    maker's driver installer would), lists the interface with its chip ID
#    read by our library, reads the simulated lock and saves a key file into
#    its own folder;
#  - the uninstaller run silently: nothing left but that key file;
#  - in a second fresh prefix that says it is 64-bit Windows XP (Server 2003
#    alike), where the 64-bit program cannot start: the 32-bit program and
#    its libraries, in the 32-bit Program Files.
# The fresh prefix is a copy of the pristine one made once per build
# (scripts/pristine-prefix), so a run does not wait for a new prefix.
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
setup=$QT52804_DIST/qt52804-$QT52804_VERSION-setup.exe
[ -f "$setup" ] || { echo "no installer $setup: run make dist first"; exit 1; }
if ! mode=$("$here/scripts/x86-probe"); then
  echo "SKIPPED: the installer is a 32-bit program and 32-bit programs cannot run here: $mode"
  exit 77
fi
echo "installer test: 32-bit programs run $mode"
case $mode in native) limit=300 ;; *) limit=900 ;; esac

prefix=$QT52804_BUILD/installer-wineprefix
work=$QT52804_BUILD/test-work-release/installer
export WINEPREFIX=$prefix
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
finish() {
  /usr/lib/wine/wineserver64 -k 2>/dev/null
  echo "installer test: $failures failure(s)"
  [ $failures -eq 0 ]
  exit
}
wine() { timeout "$limit" "$here/scripts/wine-run" "$@" </dev/null; }

"$here/scripts/pristine-prefix" --copy-to "$prefix" >/dev/null || { echo "cannot make the prefix"; exit 1; }
# Wine links the user's desktop to the Linux home folder: the report the
# Start-menu entry writes there, and removes after, must not touch the home
# of whoever runs the tests (the launcher's own report is ~/qt52804-raport.txt).
# This prefix is a copy of its own, so its desktop becomes a plain folder.
for desktop in "$prefix"/drive_c/users/*/Desktop; do
  if [ -L "$desktop" ]; then rm -f -- "$desktop" && mkdir -- "$desktop"; fi
done
rm -rf "$work" && mkdir -p "$work"
drive=$prefix/drive_c
folder="$drive/Program Files/QT52804"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/QT52804-WH"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QT52804'

# The interface maker's driver, as its installer leaves it: FTD2XX.dll alone
# in the system folder.
cp "$QT52804_SIM_DIR/FTD2XX.dll" "$drive/windows/system32/"
cp "$here/sim/default-lock.bin" "$work/lock.bin"
printf 'timing = fast\n[device]\nserial = FT4Q1A2B\ndescription = QT52804-WH USB\nchip_id = 0x00AB12CD\nlock = lock.bin\n' \
  >"$work/lock.scenario"

start=$(date +%s)
wine "$setup" /S
status=$?
echo "installer: exit status $status after $(( $(date +%s) - start )) s"
[ $status -eq 0 ] || fail "the installer ended with status $status"
[ -d "$folder" ] || { fail "nothing installed in $folder"; finish; }

expected=$(printf '%s\n' FTChipID.dll com/CZYTAJ.txt com/FTD2XX.dll instrukcja.html odinstaluj.exe qt52804.exe)
installed=$(cd "$folder" && find . -type f | sed 's#^\./##' | sort)
[ "$installed" = "$expected" ] || fail "installed files: $(echo $installed), expected: $(echo $expected)"
cmp -s "$folder/qt52804.exe" "$QT52804_DIST/x64/qt52804.exe" || fail "the installed program is not the 64-bit one"
cmp -s "$folder/FTChipID.dll" "$QT52804_DIST/x64/FTChipID.dll" || fail "the chip-ID library is not our 64-bit one"
cmp -s "$folder/com/FTD2XX.dll" "$QT52804_DIST/x64/com/FTD2XX.dll" || fail "the bridge is not the 64-bit one"
echo "Start-menu entries: $(cd "$menu" 2>/dev/null && ls | tr '\n' ' ')"
for link in Instrukcja.lnk Odinstaluj.lnk 'Raport diagnostyczny.lnk'; do
  [ -f "$menu/$link" ] || fail "no Start-menu entry $link"
done
# The program's entry is named in Polish ("narzędziowy"). Wine names its
# Linux files in the character set of its locale; where pl_PL.UTF-8 is not
# generated (as on our test machines: a UTF-8 locale stops 32-bit Wine under
# QEMU) that is ASCII, and a file name with "ę" cannot be made at all. Only
# there is the entry left unchecked, and the output says so.
if [ -f "$menu/QT52804-WH Program narzędziowy.lnk" ]; then
  :
elif [ "$(LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 locale charmap 2>/dev/null)" != UTF-8 ]; then
  echo "NOT CHECKED: the Start-menu entry \"QT52804-WH Program narzędziowy\": no UTF-8 Polish locale here, so Wine cannot name a Linux file with \"ę\""
else
  fail "no Start-menu entry QT52804-WH Program narzędziowy.lnk"
fi
registered=$(wine reg query "$key" /v UninstallString 2>/dev/null | tr -d '\r')
case $registered in
  *'C:\Program Files\QT52804\odinstaluj.exe'*) echo "uninstaller registered: $(echo "$registered" | grep UninstallString)" ;;
  *) fail "no uninstaller registered under $key: $registered" ;;
esac

# The report's entry starts the installed program with /raport (a link
# keeps its target's arguments as UTF-16 text), which puts the report on the
# desktop of whoever starts it.
report_link="$menu/Raport diagnostyczny.lnk"
if [ -f "$report_link" ]; then
  python3 -c 'import sys; d = open(sys.argv[1], "rb").read().lower()
sys.exit(0 if "/raport".encode("utf-16-le") in d and
         (b"qt52804.exe" in d or "qt52804.exe".encode("utf-16-le") in d) else 1)' "$report_link" ||
    fail "the report's Start-menu entry does not start qt52804.exe /raport"
fi
# The program shows where the report went and ends with 0 on its OK: the
# test driver reads and answers that box.
QT52804_INSTALLED_EXE='C:\Program Files\QT52804\qt52804.exe' QT52804_SIM=$work/lock.scenario \
  timeout "$limit" "$here/scripts/wine-run" "$QT52804_TEST_PROGRAM" --gtest_filter='InstalledProgram.StartMenuReport*' </dev/null ||
  fail "qt52804.exe /raport did not say where the report went, or did not end with 0"
desktop_report=$(find "$drive/users" -maxdepth 3 -path '*/Desktop/qt52804-raport.txt' 2>/dev/null | head -1)
if [ -z "$desktop_report" ]; then
  fail "no qt52804-raport.txt on the desktop"
else
  grep -q '^SN=FT4Q1A2B TYP=5 EE43=37CC .* ID_BIBLIOTEKI=00AB12CD ID_EEPROM=00AB12CD ZGODNE=tak' "$desktop_report" ||
    fail "the desktop report does not list the interface with its tokens: $(cat "$desktop_report")"
  grep -qiF 'plik: C:\Program Files\QT52804\FTChipID.dll' "$desktop_report" ||
    fail "the desktop report does not name the installed chip-ID library"
  grep -qiF 'plik: C:\windows\system32\FTD2XX.dll' "$desktop_report" ||
    fail "the desktop report does not name the driver in the system folder: $(grep -a 'plik:' "$desktop_report")"
  echo "desktop report: $desktop_report"
  rm -f "$desktop_report"
fi

# The installed program, started where it is installed.
QT52804_INSTALLED_EXE='C:\Program Files\QT52804\qt52804.exe' QT52804_SIM=$work/lock.scenario \
QT52804_LOCK_FILE=$work/lock.bin QT52804_KEY_FILE="$folder/klucze.dat" \
  timeout 600 "$here/scripts/wine-run" "$QT52804_TEST_PROGRAM" --gtest_filter='InstalledProgram.ReadsTheLockAndSavesAKeyFile' </dev/null ||
  fail "the installed program did not read the lock and save a key file"
[ -f "$folder/klucze.dat" ] || fail "no key file saved"

# The uninstaller copies itself into the temporary folder and runs from
# there; the wineserver ends once every program of the prefix has ended.
start=$(date +%s)
wine 'C:\Program Files\QT52804\odinstaluj.exe' /S
status=$?
[ $status -eq 0 ] || fail "the uninstaller ended with status $status"
timeout "$limit" /usr/lib/wine/wineserver64 -w || fail "the uninstaller did not end within $limit s"
echo "uninstaller: done after $(( $(date +%s) - start )) s"

left=$(cd "$folder" 2>/dev/null && find . | sed 's#^\./##' | grep -v '^\.$' | sort)
[ "$left" = "klucze.dat" ] || fail "left in the program's folder: $(echo $left) (only the key file klucze.dat may stay)"
[ -e "$menu" ] && fail "the Start-menu folder is still there"
wine reg query "$key" >/dev/null 2>&1 && fail "the uninstaller is still registered"

# 64-bit Windows XP: Wine reports that version to every program of the
# prefix (the installer asks with GetVersionEx) once its registry says so.
/usr/lib/wine/wineserver64 -k 2>/dev/null
prefix=$QT52804_BUILD/installer-wineprefix-xp64
export WINEPREFIX=$prefix
"$here/scripts/pristine-prefix" --copy-to "$prefix" >/dev/null || { fail "cannot make the XP prefix"; finish; }
wine reg add 'HKCU\Software\Wine' /v Version /d winxp64 /f >/dev/null 2>&1 || fail "cannot set the XP version"
start=$(date +%s)
wine "$setup" /S
status=$?
echo "installer on 64-bit XP: exit status $status after $(( $(date +%s) - start )) s"
[ $status -eq 0 ] || fail "the installer ended with status $status on 64-bit XP"
drive=$prefix/drive_c
folder32="$drive/Program Files (x86)/QT52804"
[ -e "$drive/Program Files/QT52804" ] && fail "on 64-bit XP something went into the 64-bit Program Files"
installed=$(cd "$folder32" 2>/dev/null && find . -type f | sed 's#^\./##' | sort)
if [ "$installed" != "$expected" ]; then
  fail "installed on 64-bit XP: $(echo $installed), expected: $(echo $expected)"
  # What a failure needs to be understood: where the installer put anything,
  # and which Windows the prefix reports.
  echo "QT52804 folders in the XP prefix: $(cd "$drive" && find . -maxdepth 3 -name QT52804 | tr '\n' ' ')"
  echo "prefix's Windows version: $(wine reg query 'HKCU\Software\Wine' /v Version 2>&1 | tr -d '\r' | grep -i version)"
fi
for file in qt52804.exe FTChipID.dll com/FTD2XX.dll; do
  cmp -s "$folder32/$file" "$QT52804_DIST/x86/$file" || fail "on 64-bit XP $file is not the 32-bit one"
done
echo "64-bit XP: $(cd "$folder32" 2>/dev/null && pwd | sed "s#^$drive#C:#")"
finish
