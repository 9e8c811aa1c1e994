#!/usr/bin/env bash
# Makes throwaway TLS material for the local fake provider:
#   ca.pem / ca.key            the test CA that tests trust explicitly
#   server.pem / server.key    a certificate for 127.0.0.1 and localhost signed by it
#   rogue-ca.pem, rogue.pem / rogue.key   a second, untrusted chain for TLS failure tests
# Usage: make_test_ca.sh DIR   (does nothing when DIR already holds them)
set -euo pipefail
dir="$1"
mkdir -p "$dir"
cd "$dir"
[[ -s server.pem && -s rogue.pem ]] && exit 0

make_chain() { # prefix-of-ca prefix-of-leaf cn
  local ca="$1" leaf="$2" cn="$3"
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=$cn" \
    -keyout "$ca.key" -out "$ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$leaf.key" -out "$leaf.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$leaf.ext"
  openssl x509 -req -in "$leaf.csr" -CA "$ca.pem" -CAkey "$ca.key" -CAcreateserial \
    -days 3650 -sha256 -extfile "$leaf.ext" -out "$leaf.pem" 2>/dev/null
  rm -f "$leaf.csr" "$leaf.ext"
}
make_chain ca server "Ostrel Test CA"
make_chain rogue-ca rogue "Untrusted Test CA"
