#!/usr/bin/env bash
# ctest's release_signed: make dist with a throwaway certificate (made here
# with openssl; it and its password live in a temporary folder outside the
# build) and a support address, into a folder of its own, so that dist/
# stays the unsigned release the other tests check. Then:
#  - check_signed_release.py: every Windows file of the zips, the installer
#    and the Linux package verifies against the certificate and is the
#    build's file with a signature added; one byte changed fails; SHA256SUMS
#    holds; the address is the only one named, in each zip's guide and the
#    package's maintainer;
#  - the installer run silently in a fresh Wine prefix (one 32-bit start:
#    natively or under QEMU; not checked where 32-bit programs cannot run),
#    and what it installed, the uninstaller it wrote too, verified as well;
#  - the password is on no command line (osslsigncode's and makensis's
#    arguments are written down by stand-ins that pass them on), in no log
#    and in no file this test's make dist made;
#  - a second signed make dist gives the same files, byte for byte;
#  - each failure stops make dist with its message and leaves no package
#    in its folder: a wrong password, a file that is no PKCS#12 one, a
#    certificate that is not there, one of the two settings alone, a
#    time-stamp server that cannot be reached, a support address that is
#    none or cannot receive mail.
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
unset QT52804_SIGN_PKCS12 QT52804_SIGN_PASSWORD_FILE QT52804_SIGN_TIMESTAMP_URL QT52804_SUPPORT_ADDRESS
version=$QT52804_VERSION
address=serwis.zamkow@example.org
work=$QT52804_BUILD/test-work-release/signed
rm -rf "$work" && mkdir -p "$work"
secret=$(mktemp -d)
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
finish() {
  rm -rf "$secret"
  echo "signed release test: $failures failure(s)"
  [ $failures -eq 0 ]
  exit
}

# The throwaway certificate for code signing, and its PKCS#12 file.
openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=QT52804 test" -addext extendedKeyUsage=codeSigning \
  -days 2 -keyout "$secret/key.pem" -out "$secret/cert.pem" 2>"$secret/openssl.log" ||
  { fail "openssl made no certificate: $(cat "$secret/openssl.log")"; finish; }
password="hasło-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s\n' "$password" >"$secret/password"
printf 'nie to hasło\n' >"$secret/wrong-password"
openssl pkcs12 -export -inkey "$secret/key.pem" -in "$secret/cert.pem" -passout "file:$secret/password" \
  -out "$secret/cert.p12" || { fail "openssl made no PKCS#12 file"; finish; }

# Stand-ins that write down their arguments and run the real tools.
mkdir -p "$secret/bin"
for tool in osslsigncode makensis; do
  real=$(command -v "$tool") || { fail "no $tool"; finish; }
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/arguments"\nexec "%s" "$@"\n' "$secret" "$real" >"$secret/bin/$tool"
  chmod +x "$secret/bin/$tool"
done

# make dist into $work/NAME/dist with the given settings; its output in $work/NAME.log.
release() {
  local name=$1
  shift
  env "$@" PATH="$secret/bin:$PATH" "$here/scripts/make-dist" --out "$work/$name/dist" --work "$work/$name/work" \
    >"$work/$name.log" 2>&1
}
signing=(QT52804_SIGN_PKCS12="$secret/cert.p12" QT52804_SIGN_PASSWORD_FILE="$secret/password")

start=$(date +%s)
if ! release signed "${signing[@]}" QT52804_SUPPORT_ADDRESS=$address; then
  fail "make dist with the certificate failed:"
  sed 's/^/  /' "$work/signed.log"
  finish
fi
echo "signed make dist: $(( $(date +%s) - start )) s"
grep -q "^make-dist: signed with the certificate $secret/cert.p12\$" "$work/signed.log" ||
  fail "make dist does not say that it signed: $(cat "$work/signed.log")"
signed=$work/signed/dist

installed=
if mode=$("$here/scripts/x86-probe"); then
  # The installer is a 32-bit program.
  case $mode in native) limit=300 ;; *) limit=900 ;; esac
  prefix=$QT52804_BUILD/signed-installer-wineprefix
  "$here/scripts/pristine-prefix" --copy-to "$prefix" >/dev/null || fail "cannot make the Wine prefix"
  WINEPREFIX=$prefix timeout "$limit" "$here/scripts/wine-run" "$signed/qt52804-$version-setup.exe" /S </dev/null ||
    fail "the signed installer ended with status $?"
  WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k 2>/dev/null
  installed="$prefix/drive_c/Program Files/QT52804"
  [ -d "$installed" ] || { fail "the signed installer installed nothing in $installed"; installed=; }
else
  echo "NOT CHECKED: what the signed installer installs: it is a 32-bit program and 32-bit programs cannot run here: $mode"
fi
python3 "$here/tests/release/check_signed_release.py" "$signed" "$version" "$QT52804_DIST" "$secret/cert.pem" \
  "$address" ${installed:+"$installed"} || fail "the signed release is not as it should be"

# Two builds of one commit with one certificate: the same files.
if release again "${signing[@]}" QT52804_SUPPORT_ADDRESS=$address; then
  for f in "qt52804-$version-x64.zip" "qt52804-$version-x86.zip" "qt52804-$version-setup.exe" \
           "qt52804_${version}_amd64.deb" SHA256SUMS; do
    cmp -s "$signed/$f" "$work/again/dist/$f" && echo "signed twice, the same: $f" ||
      fail "signed twice, $f differs"
  done
else
  fail "the second signed make dist failed: $(cat "$work/again.log")"
fi

# Each failure: make dist stops, says why and leaves no package behind. The
# folder of the wrong password's release held a whole release before.
mkdir -p "$work/wrong-password/dist"
cp "$QT52804_DIST"/qt52804* "$QT52804_DIST/SHA256SUMS" "$work/wrong-password/dist/"
failing=(
  "wrong-password|wrong password for the certificate $secret/cert.p12|QT52804_SIGN_PKCS12=$secret/cert.p12 QT52804_SIGN_PASSWORD_FILE=$secret/wrong-password"
  "not-pkcs12|the certificate $secret/cert.pem is no PKCS#12 file|QT52804_SIGN_PKCS12=$secret/cert.pem QT52804_SIGN_PASSWORD_FILE=$secret/password"
  "no-certificate|cannot read the certificate QT52804_SIGN_PKCS12=$secret/none.p12|QT52804_SIGN_PKCS12=$secret/none.p12 QT52804_SIGN_PASSWORD_FILE=$secret/password"
  "no-password-file|give both QT52804_SIGN_PKCS12 (the certificate) and QT52804_SIGN_PASSWORD_FILE|QT52804_SIGN_PKCS12=$secret/cert.p12"
  "no-time-stamp|no time stamp from QT52804_SIGN_TIMESTAMP_URL=http://127.0.0.1:9/|QT52804_SIGN_PKCS12=$secret/cert.p12 QT52804_SIGN_PASSWORD_FILE=$secret/password QT52804_SIGN_TIMESTAMP_URL=http://127.0.0.1:9/"
  "address-invalid|is under .invalid, a domain reserved never to receive mail|QT52804_SUPPORT_ADDRESS=serwis@qt52804.invalid"
  "address-none|is not a mail address|QT52804_SUPPORT_ADDRESS=serwis"
)
for case in "${failing[@]}"; do
  IFS='|' read -r name message settings <<<"$case"
  # shellcheck disable=SC2086  # the settings are words without spaces
  if release "$name" $settings; then
    fail "$name: make dist succeeded"
  elif ! grep -qF "make-dist: " "$work/$name.log" || ! grep -qF "$message" "$work/$name.log"; then
    fail "$name: make dist did not say \"$message\": $(cat "$work/$name.log")"
  else
    echo "$name: $(grep -F "$message" "$work/$name.log" | head -1)"
  fi
  left=$(ls -A "$work/$name/dist" 2>/dev/null)
  [ -z "$left" ] || fail "$name: make dist left $(echo $left) in its folder"
done

# The password: on no command line, in no log, in no file made here.
[ "$(grep -c '^sign ' "$secret/arguments")" -ge 22 ] ||
  fail "osslsigncode was not run for every file: $(cat "$secret/arguments")"
grep -qF -- "$password" "$secret/arguments" && fail "the password was on a command line"
found=$(grep -rlF -- "$password" "$work" 2>/dev/null)
[ -z "$found" ] || fail "the password is written in $found"
finish
