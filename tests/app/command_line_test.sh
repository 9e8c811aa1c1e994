#!/usr/bin/env bash
# The real binary's own options: --version and --help print and end with 0,
# an unknown option prints the help on standard error and ends with 2, and
# none of them opens a window or needs a display (DISPLAY is unset here on
# Linux).
# OSTREL_TEST_RUNNER runs the binary through another program (wine, for the
# Windows build), whose line ends (CR LF) are read as LF.
set -uo pipefail
bin="$1"
read -r -a runner <<<"${OSTREL_TEST_RUNNER:-}"
fail() { echo "FAIL: $*"; exit 1; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# Without a display on Linux. Through wine the display stays: the first wine
# process fixes the display for the wineserver's whole life, and a headless
# one would leave every later wine test of the run without windows.
no_display=(-u DISPLAY -u WAYLAND_DISPLAY)
[[ ${#runner[@]} -gt 0 ]] && no_display=()
run() { env "${no_display[@]}" HOME="$tmp" APPDATA="$tmp/appdata" QT_QPA_PLATFORM=xcb \
  timeout 10 "${runner[@]}" "$bin" "$@" >"$tmp/out" 2>"$tmp/err"
  local rc=$?
  sed -i 's/\r$//' "$tmp/out" "$tmp/err"
  return $rc; }

run --version; rc=$?
[[ $rc -eq 0 ]] || fail "--version gave $rc: $(cat "$tmp/err")"
grep -Eq '^ostrel [0-9]+\.[0-9]+\.[0-9]+$' "$tmp/out" || fail "--version printed: $(cat "$tmp/out")"

run --help; rc=$?
[[ $rc -eq 0 ]] || fail "--help gave $rc"
grep -q -- '--version' "$tmp/out" || fail "--help does not name --version"
grep -q -- '--help' "$tmp/out" || fail "--help does not name --help"
grep -q -- 'platform' "$tmp/out" && fail "--help lists Qt's own options"

run --frobnicate; rc=$?
[[ $rc -eq 2 ]] || fail "an unknown option gave $rc"
grep -q -- 'frobnicate' "$tmp/err" || fail "the unknown option is not named"
grep -q -- '--version' "$tmp/err" || fail "no help after an unknown option"

[[ -e "$tmp/appdata/ostrel/ostrel_config.json" ]] && fail "a configuration file was written"
echo "PASS"
