#!/usr/bin/env bash
# Signs one Windows exe in place with a code-signing key that never leaves its PKCS#11 token (a
# hardware token or smart card) and has the signature timestamped by an RFC 3161 Time-Stamp
# Authority, so that it stays valid after the certificate expires. Made for SIGN_COMMAND
# (docs/windows.md), which appends the exe's path:
#
#   sign-exe.sh --module MODULE.so --token LABEL --key LABEL --certs CHAIN.pem \
#     --pin-file FILE --timestamp URL [--name TEXT] [--url URL] EXE
#
#   --module     the token's PKCS#11 module (its vendor's, or OpenSC's opensc-pkcs11.so)
#   --token      the token's label, --key the label of the signing key on it
#   --certs      the code-signing certificate and its chain, PEM
#   --pin-file   a file holding the token's PIN (kept out of the command line and the cache)
#   --timestamp  the Time-Stamp Authority's URL (the certificate vendor names one)
#   --name, --url  the description and the web address the signature carries
#
# Uses osslsigncode and OpenSSL's PKCS#11 engine (Debian: osslsigncode,
# libengine-pkcs11-openssl). Anything that fails leaves EXE as it was, says what failed and
# exits non-zero; a signature is never left without its timestamp.
set -euo pipefail
fail() { echo "sign-exe.sh: $*" >&2; exit 1; }
# The usage is the comment above, from its command line to the options' list.
usage() { sed -n '/^#   sign-exe.sh --module/,/^#   --name/p' "$0" | sed -e 's/^#$//' -e 's/^#   //'; }
case ${1:-} in -h | --help) usage; exit 0 ;; esac

module="" token="" key="" certs="" pin_file="" timestamp="" name="" url=""
while [ $# -gt 1 ]; do
  case $1 in
    --module) module=$2 ;;
    --token) token=$2 ;;
    --key) key=$2 ;;
    --certs) certs=$2 ;;
    --pin-file) pin_file=$2 ;;
    --timestamp) timestamp=$2 ;;
    --name) name=$2 ;;
    --url) url=$2 ;;
    *) usage >&2; fail "unknown option $1" ;;
  esac
  shift 2
done
[ $# = 1 ] || { usage >&2; fail "no exe to sign (the last argument)"; }
exe=$1
for option in module token key certs pin_file timestamp; do
  [ -n "${!option}" ] || fail "--${option//_/-} is missing"
done
for file in "$module" "$certs" "$pin_file" "$exe"; do
  [ -f "$file" ] || fail "there is no file $file"
done
command -v osslsigncode >/dev/null || fail "osslsigncode is not installed"

# Where OpenSSL keeps its engines, for an osslsigncode that does not look there itself.
engine=$(openssl version -e 2>/dev/null | sed -n 's/^ENGINESDIR: "\(.*\)"$/\1/p')/pkcs11.so
[ -f "$engine" ] || fail "OpenSSL's PKCS#11 engine is not installed ($engine)"

extra=()
[ -z "$name" ] || extra+=(-n "$name")
[ -z "$url" ] || extra+=(-i "$url")
signed=$(mktemp "$exe.signed.XXXXXX")
trap 'rm -f "$signed"' EXIT
rm -f "$signed"
if ! osslsigncode sign -pkcs11engine "$engine" -pkcs11module "$module" \
  -key "pkcs11:token=$token;object=$key;type=private" -readpass "$pin_file" -certs "$certs" \
  -h sha256 -ts "$timestamp" "${extra[@]}" -in "$exe" -out "$signed" >"$signed.log" 2>&1; then
  cat "$signed.log" >&2
  rm -f "$signed.log"
  fail "osslsigncode could not sign $exe with the key '$key' of the token '$token' and a timestamp from $timestamp"
fi
rm -f "$signed.log"
mv "$signed" "$exe"
