#!/usr/bin/env bash
# ctest's x86_threads_keep_their_own_data: the 32-bit program
# threads_keep_own_data.exe under 32-bit Wine (through scripts/wine-run, so
# with tests/qemu's fix where QEMU runs 32-bit programs), bounded in time.
# Skipped, with the reason, where 32-bit programs cannot run.
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
program=$1
if ! mode=$("$here/scripts/x86-probe"); then
  echo "SKIPPED: 32-bit programs cannot run here: $mode"
  exit 77
fi
echo "32-bit programs run $mode"
output=$(timeout 120 "$here/scripts/wine-run" "$program" </dev/null 2>&1)
status=$?
echo "$output"
case $status in
  0) ;;
  124) echo "FAILED: the program did not end within 120 s (a thread went on with another's data)"; exit 1 ;;
  *) echo "FAILED: exit status $status"; exit 1 ;;
esac
