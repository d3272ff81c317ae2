#!/usr/bin/env bash
# The program must start on a clean Windows: it may import only the system's
# own DLLs (the driver libraries are loaded at run time, never imported).
# Usage: check_imports.sh objdump program.exe
set -u
objdump=$1
program=$2
allowed='^(KERNEL32|USER32|GDI32|COMDLG32|MSVCRT|ADVAPI32|SHELL32|COMCTL32)\.DLL$'
imports=$("$objdump" -p "$program" | sed -n 's/^\s*DLL Name: //p')
[ -n "$imports" ] || { echo "no import table read from $program"; exit 1; }
bad=0
for dll in $imports; do
  if ! echo "$dll" | tr a-z A-Z | grep -Eq "$allowed"; then
    echo "imports $dll, which a clean Windows does not have"
    bad=1
  fi
done
echo "imports: $imports"
exit $bad
