#!/usr/bin/env bash
# A throwaway signing identity as a device maker has one, made in WORK_DIR for the packaging
# test: a PKCS#11 token (SoftHSM, standing in for the maker's hardware token) holding a
# code-signing key, the key's certificate, and a Time-Stamp Authority answering on the loopback
# address (tsa-server.py). Writes WORK_DIR/identity.sh to be sourced:
#   SOFTHSM2_CONF (exported), SIGN_MODULE, SIGN_TOKEN, SIGN_KEY, SIGN_CERTS, SIGN_PIN_FILE,
#   SIGN_CA (the certificate to verify against), TSA_URL, TSA_CA, TSA_PID (end it when done).
# Usage: make-identity.sh WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mkdir -p "$1" && cd "$1" && pwd)
fail() { echo "make-identity: $*" >&2; exit 1; }

module=""
for candidate in /usr/lib/softhsm/libsofthsm2.so /usr/lib/*/softhsm/libsofthsm2.so; do
  [ -f "$candidate" ] && module=$candidate && break
done
[ -n "$module" ] || fail "SoftHSM's PKCS#11 module is not installed (Debian: softhsm2)"

# The token, its PIN in a file, and the key on it; the key file is gone once imported.
export SOFTHSM2_CONF=$work/softhsm2.conf
mkdir -p "$work/tokens"
echo "directories.tokendir = $work/tokens" >"$SOFTHSM2_CONF"
echo 4711 >"$work/pin"
softhsm2-util --init-token --free --label maker-signing --pin 4711 --so-pin 4712 >/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/key.pem" 2>/dev/null
openssl req -x509 -key "$work/key.pem" -days 2 -subj "/CN=Firmware Update test signing" \
  -addext "extendedKeyUsage=codeSigning" -out "$work/cert.pem" 2>/dev/null
softhsm2-util --import "$work/key.pem" --token maker-signing --label code-signing --id 01 \
  --pin 4711 >/dev/null
rm -f "$work/key.pem"

# The Time-Stamp Authority: its own certificate, for time stamping only.
tsa=$work/tsa
mkdir -p "$tsa"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Firmware Update test TSA" \
  -addext "extendedKeyUsage=critical,timeStamping" -keyout "$tsa/key.pem" -out "$tsa/cert.pem" \
  2>/dev/null
echo 01 >"$tsa/serial"
cat >"$tsa/openssl.cnf" <<CONF
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = $tsa/serial
crypto_device = builtin
signer_cert = $tsa/cert.pem
certs = $tsa/cert.pem
signer_key = $tsa/key.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CONF
rm -f "$tsa/port"
python3 "$here/tsa-server.py" "$tsa/openssl.cnf" "$tsa/port" </dev/null >"$tsa/log" 2>&1 &
tsa_pid=$!
# Ready once it has written its port; a generous limit for a loaded machine.
for _ in $(seq 300); do
  [ -s "$tsa/port" ] && break
  kill -0 "$tsa_pid" 2>/dev/null || fail "the time-stamp server did not start: $(cat "$tsa/log")"
  sleep 0.1
done
[ -s "$tsa/port" ] || { kill "$tsa_pid"; fail "the time-stamp server did not listen within 30 s"; }

cat >"$work/identity.sh" <<ENV
export SOFTHSM2_CONF='$SOFTHSM2_CONF'
SIGN_MODULE='$module'
SIGN_TOKEN=maker-signing
SIGN_KEY=code-signing
SIGN_CERTS='$work/cert.pem'
SIGN_PIN_FILE='$work/pin'
SIGN_CA='$work/cert.pem'
TSA_URL='http://127.0.0.1:$(cat "$tsa/port")/'
TSA_CA='$tsa/cert.pem'
TSA_PID=$tsa_pid
ENV
