# shellcheck shell=bash  # sourced by bash scripts only (the launcher, make-docs)
# The Wine prefix the utility runs in on Linux: made once without questions,
# with the fonts that make its windows look as on a Polish Windows, and the
# serial devices mapped to COM ports. Sourced by the launcher (qt52804), by
# `make run` and by the guide's screenshots, so that all three look alike.
# Functions take the prefix folder; they run Wine's 64-bit loader.

# Raised whenever the recipe below changes: a prefix made by an older one is
# brought up to date at the next start (never wiped: it may hold key files).
QT52804_PREFIX_RECIPE=1
QT52804_WINE=${QT52804_WINE:-/usr/lib/wine/wine64}
QT52804_WINESERVER=${QT52804_WINESERVER:-/usr/lib/wine/wineserver64}
QT52804_WINE_FONTS=${QT52804_WINE_FONTS:-/usr/share/wine/fonts}

# Wine as the utility needs it: code page 1250 and Polish dates (Wine takes
# them from the locale's name in these two, whether or not the locale is
# generated; it names files through the locale itself, so QT52804_LOCPATH,
# when set, names a folder that holds pl_PL.UTF-8 for LOCPATH), no debug
# output, and no offer to download Mono or Gecko, which the utility does not
# use. File descriptor 9, the launcher's lock, is not handed on: the
# wineserver outlives the call.
qt52804_wine() {
  local prefix=$1
  shift
  env WINEPREFIX="$prefix" LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 ${QT52804_LOCPATH:+LOCPATH="$QT52804_LOCPATH"} \
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=${QT52804_MORE_OVERRIDES:-}" "$QT52804_WINE" "$@" 9>&-
}

# wineboot with Wine's crash debugger off: a setup helper that crashes
# (32-bit Wine 8, where it is installed, aborts in MFTRegister while it
# registers its libraries) then simply ends, where its debugger could wait
# for minutes.
qt52804_wineboot() {
  QT52804_MORE_OVERRIDES=";winedbg.exe=d" qt52804_wine "$1" wineboot "$2"
}

qt52804_wineserver() {
  local prefix=$1
  shift
  WINEPREFIX="$prefix" "$QT52804_WINESERVER" "$@" 9>&-
}

# Waits until the prefix's wineserver has ended, at most `seconds` (300):
# a helper that hangs (a crashed setup program's debugger, say) must not
# hold the launcher for good, so the server is then ended, which saves the
# prefix's registry.
qt52804_wineserver_end() {
  local prefix=$1 seconds=${2:-300}
  WINEPREFIX="$prefix" timeout "$seconds" "$QT52804_WINESERVER" -w 9>&- && return 0
  qt52804_wineserver "$prefix" -k 2>/dev/null
  WINEPREFIX="$prefix" timeout 30 "$QT52804_WINESERVER" -w 9>&-
}

# Waits until the prefix's wineserver has ended, at most `seconds`, and
# leaves it be if it has not (something still runs there).
qt52804_wineserver_wait() {
  WINEPREFIX="$1" timeout "$2" "$QT52804_WINESERVER" -w 9>&-
}

# Makes the prefix, or brings one of an older recipe up to date. Prints what
# it did ("made", "updated") or nothing when the prefix was ready. What Wine
# said while making it goes to the file $2 (if given), to show on failure.
qt52804_prefix_prepare() {
  local prefix=$1 log=${2:-/dev/null} stamp=$1/.qt52804-recipe made=
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$QT52804_PREFIX_RECIPE" ] && return 0
  mkdir -p "$prefix" || return 1
  if [ -f "$prefix/system.reg" ]; then
    qt52804_wineboot "$prefix" -u </dev/null >"$log" 2>&1 || return 1
  else
    qt52804_wineboot "$prefix" -i </dev/null >"$log" 2>&1 || return 1
    made=1
  fi
  # wineboot can end early without saying so; such a prefix is not stamped,
  # so the next start brings it up to date.
  [ -f "$prefix/drive_c/windows/system32/kernel32.dll" ] || return 1
  qt52804_prefix_looks "$prefix" || return 1
  qt52804_wineserver_end "$prefix"
  echo "$QT52804_PREFIX_RECIPE" >"$stamp"
  if [ -n "$made" ]; then echo made; else echo updated; fi
}

# The fonts that make the windows look as on Windows, in an existing prefix.
qt52804_prefix_looks() {
  local prefix=$1
  # Debian's Wine never finds its own fonts (it looks for them through a
  # path with "/.." in it, which its file lookup refuses): without Marlett
  # the caption buttons show letters ("r" for the close box), and its
  # fallback for the dialogs' font is too wide for the device dialog's
  # prompt. Marlett and the Central European "MS Sans Serif" in the
  # prefix's font folder, and that font for "MS Shell Dlg", make every text
  # of both dialogs fit with every Polish letter drawn.
  local fonts=$prefix/drive_c/windows/Fonts
  mkdir -p "$fonts" &&
    cp "$QT52804_WINE_FONTS/marlett.ttf" "$QT52804_WINE_FONTS/sserifee.fon" "$fonts/" || return 1
  # Under HKCU: Wine rewrites the system's font substitutes whenever the
  # prefix runs under another code page.
  local reg
  reg=$(mktemp) || return 1
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n"MS Shell Dlg"="MS Sans Serif"\r\n' >"$reg"
  qt52804_wine "$prefix" regedit /S "$(qt52804_wine_path "$reg")" </dev/null >/dev/null 2>&1
  local status=$?
  rm -f "$reg"
  return $status
}

# The face of the dialogs' font ("MS Shell Dlg") at a dpi. The bitmap MS
# Sans Serif, as on Windows, up to 120 dpi; it has no size beyond the one
# for 120 dpi, so above that the windows would stop growing: there a
# scalable face. Measured in the program at 144 and 192 dpi (the launcher's
# test does it at every start of its): with Liberation Sans the main window
# is 1.49 and 1.99 times as wide as at 96 dpi and every text of the main
# window, the device dialog and a message box is whole.
qt52804_dialog_face() {
  if [ "$1" -le 120 ]; then echo "MS Sans Serif"; else echo "Liberation Sans"; fi
}

# The screen's dots per inch for the prefix's programs (Wine keeps 96
# whatever the desktop's scale): the windows and their fonts grow with it,
# the dialogs' face chosen for it. Wine reads both when a program starts,
# so the next program has them and one already running keeps its own.
qt52804_prefix_dpi() {
  local prefix=$1 dpi reg face
  # Decimal, also with a leading zero (printf would read 072 as octal).
  dpi=$(printf '%08x' "$((10#$2))") || return 1
  face=$(qt52804_dialog_face "$2")
  reg=$(mktemp) || return 1
  {
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"LogPixels"=dword:%s\r\n\r\n' "$dpi"
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts]\r\n"LogPixels"=dword:%s\r\n\r\n' "$dpi"
    printf '[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts]\r\n'
    printf '"LogPixels"=dword:%s\r\n\r\n' "$dpi"
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n"MS Shell Dlg"="%s"\r\n' "$face"
  } >"$reg"
  qt52804_wine "$prefix" regedit /S "$(qt52804_wine_path "$reg")" </dev/null >/dev/null 2>&1
  local status=$?
  rm -f "$reg"
  return $status
}

# "Z:\tmp\x.reg" for "/tmp/x.reg": Wine's drive Z: is the Unix root.
qt52804_wine_path() {
  local path=$1
  printf 'Z:%s' "${path//\//\\}"
}

# Maps the Linux serial devices given, in order, to COM1, COM2...
# (HKLM\Software\Wine\Ports), and prints the port names for the bridge
# ("COM1,COM2", or "none"). Wine reads that map when its wineserver starts;
# so that it applies at once also in a wineserver already running (the
# demo's, say: ending it would end the demo), each port's link in
# dosdevices, through which Wine opens it, and its name in SERIALCOMM,
# where the bridge lists it, are written here too. What Wine (and ln) said
# goes to stderr, for the caller to show on failure.
qt52804_ports_map() {
  local prefix=$1
  shift
  local reg n=0 names='' device
  reg=$(mktemp) || return 1
  {
    printf 'REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
    for device in "$@"; do
      n=$((n + 1))
      device=${device//\\/\\\\}
      printf '"COM%d"="%s"\r\n' "$n" "${device//\"/\\\"}"
      names=${names:+$names,}COM$n
    done
    printf '\r\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n'
    for ((n = 1; n <= $#; n++)); do
      printf '"\\\\Device\\\\Serial%d"="COM%d"\r\n' $((n - 1)) "$n"
    done
  } >"$reg"
  qt52804_wine "$prefix" regedit /S "$(qt52804_wine_path "$reg")" </dev/null >&2
  local status=$?
  rm -f "$reg"
  [ $status -eq 0 ] || return 1
  mkdir -p "$prefix/dosdevices" || return 1
  n=0
  for device in "$@"; do
    n=$((n + 1))
    ln -sfn "$device" "$prefix/dosdevices/com$n" || return 1
  done
  echo "${names:-none}"
}
