#!/usr/bin/env bash
# Runs one Qt test program under wine (the Windows build's test emulator).
# Through wine the test's own stdout never reaches a pipe, so its log goes to
# a file, printed once the program ends; the exit code is the program's.
set -u
exe="$1"
shift
log="$(mktemp --suffix=.txt)"
wine "$exe" -o "Z:${log//\//\\},txt" "$@" </dev/null
rc=$?
cat "$log"
rm -f "$log"
exit "$rc"
