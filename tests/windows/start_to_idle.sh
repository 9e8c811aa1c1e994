#!/usr/bin/env bash
# Starts the Windows program under wine until it is idle (its settings window
# shown, the event loop waiting), then lets it leave through the tray menu's
# exit path. Passes when it exits with 0 in time and has made its
# configuration folder.   start_to_idle.sh PROGRAM.exe
set -uo pipefail
exe="$1"
fail() { echo "FAIL: $*"; exit 1; }
[[ -f "$exe" ]] || fail "$exe not found"
[[ -n "${WINEPREFIX:-}" ]] || fail "no WINEPREFIX"

appdata="$(mktemp -d)"
trap 'rm -rf "$appdata"' EXIT
# Wine sets APPDATA itself for Windows programs; the program's folder is
# looked for in both places.
export APPDATA="Z:${appdata//\//\\}"
start=$(date +%s%N)
OSTREL_BENCH_EXIT_WHEN_IDLE=1 timeout 90 wine "$exe" </dev/null >/dev/null 2>&1
rc=$?
ms=$(( ($(date +%s%N) - start) / 1000000 ))
[[ $rc -eq 124 ]] && fail "did not reach idle within 90 s"
[[ $rc -eq 0 ]] || fail "exit code $rc"
found=""
for dir in "$appdata/ostrel" \
           "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/ostrel; do
  [[ -d "$dir" ]] && found="$dir"
done
[[ -n "$found" ]] || fail "no configuration folder was made"
echo "PASS: idle and exit 0 after $ms ms; configuration folder $found"
