#!/usr/bin/env bash
# ctest's release_zip_<arch>: unpacks dist/qt52804-<version>-<arch>.zip into
# an empty folder and runs, through the test driver (test_packages.exe), its
# demo against the simulated lock (read, compare, write: the write's copy in
# the demo's own folder), and (x64 only) the program at the top,
# which must find no driver library beside it. x86: under 32-bit Wine
# (scripts/wine-run-x86: skipped, with the reason, where 32-bit programs
# cannot run); one 32-bit start, the demo's.
# Usage: run_zip_test.sh x64|x86   (environment from tests/release/CMakeLists.txt)
set -u
arch=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
zip=$QT52804_DIST/qt52804-$QT52804_VERSION-$arch.zip
[ -f "$zip" ] || { echo "no package $zip: run make dist first"; exit 1; }
work=$QT52804_BUILD/test-work-release/zip-$arch
rm -rf "$work"
mkdir -p "$work"
python3 -m zipfile -e "$zip" "$work" || { echo "cannot unpack $zip"; exit 1; }
echo "unpacked $zip into $work:"
(cd "$work" && find . -type f | sort | sed 's/^/  /')
export QT52804_PACKAGE_DIR=$work
if [ "$arch" = x64 ]; then
  exec "$here/scripts/wine-run" "$QT52804_TEST_PROGRAM" --gtest_filter='ZipPackage.*'
fi
export QT52804_EXE=$work/demo/qt52804.exe
exec "$here/scripts/wine-run-x86" "$QT52804_TEST_PROGRAM" --gtest_filter='ZipPackage.DemoReadsComparesAndWritesItsSimulatedLock'
