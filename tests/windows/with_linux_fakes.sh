#!/usr/bin/env bash
# Runs a Windows test under wine against two Linux fake providers of the
# Linux build: one with the test CA's certificate (trusted through
# SSL_CERT_FILE) and one with the untrusted chain. The test reaches them as
# https://localhost:<port> (Schannel does not match IP-address names) through
# OSTREL_TEST_FAKE_PORT and OSTREL_TEST_ROGUE_PORT. Stops both at the end.
#   with_linux_fakes.sh FAKE_PROVIDER CA_DIR -- COMMAND...
set -uo pipefail
fake="$1" ca_dir="$2"
shift 3
if [[ ! -x "$fake" ]]; then
  echo "SKIP: no Linux fake provider at '$fake' (the test command builds it)"
  exit 77
fi
tmp="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
printf '{"ok": true}\n' >"$tmp/response.json"
start_fake() { # name, extra options...
  local name="$1"
  shift
  OSTREL_TEST_CA_DIR="$ca_dir" QT_QPA_PLATFORM=offscreen "$fake" --port-file "$tmp/$name.port" \
    --record-dir "$tmp/$name" --response-file "$tmp/response.json" "$@" >"$tmp/$name.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [[ -s "$tmp/$name.port" ]] && return 0; sleep 0.05; done
  echo "FAIL: the $name fake provider did not start:"
  cat "$tmp/$name.log"
  exit 1
}
start_fake trusted
start_fake rogue --untrusted
export OSTREL_TEST_FAKE_PORT="$(head -n1 "$tmp/trusted.port")"
export OSTREL_TEST_ROGUE_PORT="$(head -n1 "$tmp/rogue.port")"
"$@"
