#!/usr/bin/env bash
# The real program under the test command's X server, with a temporary APPDATA
# and HOME: it starts, shows the settings window, sits in a tray (trayer,
# started here), and ends with exit code 0 through the tray menu's exit,
# reached by a right click on the icon like a person would.
set -uo pipefail
bin="$1"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
[[ -n "${DISPLAY:-}" ]] || skip "no DISPLAY"
for tool in xdotool xwininfo trayer; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

tmp="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# Polls a command for up to $1 tenths of a second.
wait_for() {
  local tenths="$1"; shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  return 1
}

trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
  --SetDockType false --SetPartialStrut false >"$tmp/trayer.log" 2>&1 &
pids+=($!)
trayer_pid=$!
wait_for 50 xdotool search --pid "$trayer_pid" >/dev/null 2>&1 || fail "trayer did not start"

mkdir -p "$tmp/home" "$tmp/appdata"
HOME="$tmp/home" APPDATA="$tmp/appdata" QT_QPA_PLATFORM=xcb "$bin" >"$tmp/ostrel.log" 2>&1 &
ostrel_pid=$!
pids+=("$ostrel_pid")

settings_shown() {
  local id
  for id in $(xdotool search --onlyvisible --name "^אוסטרל - הגדרות$" 2>/dev/null); do
    xwininfo -id "$id" | grep -q "Map State: IsViewable" && return 0
  done
  return 1
}
wait_for 150 settings_shown || { cat "$tmp/ostrel.log"; fail "the settings window did not appear"; }
[[ -f "$tmp/appdata/ostrel/ostrel_config.json" ]] && fail "a configuration file was written at start"

# The icon is the program's window that trayer took in among its children.
tray_icon() {
  local tw id mine
  mine=" $(xdotool search --pid "$ostrel_pid" 2>/dev/null | tr '\n' ' ') "
  for tw in $(xdotool search --pid "$trayer_pid" 2>/dev/null); do
    for id in $(xwininfo -tree -id "$tw" 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
      if [[ "$mine" == *" $((id)) "* ]]; then
        echo "$((id))"
        return 0
      fi
    done
  done
  return 1
}
wait_for 100 tray_icon >/dev/null || fail "the tray icon did not appear in the tray"
icon="$(tray_icon)"

# The menu opens on a right click; "Up" wraps to its last entry, the exit.
visible_windows() { xdotool search --onlyvisible --pid "$ostrel_pid" 2>/dev/null | wc -l; }
before="$(visible_windows)"
kill -0 "$ostrel_pid" 2>/dev/null || fail "the program ended by itself"
xdotool mousemove --window "$icon" 5 5 click 3
menu_open() { [[ "$(visible_windows)" -gt "$before" ]]; }
wait_for 50 menu_open || fail "the tray menu did not open on a right click"
xdotool key Up key Return

for _ in $(seq 100); do
  kill -0 "$ostrel_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$ostrel_pid" 2>/dev/null; then
  cat "$tmp/ostrel.log"
  fail "the program did not end after the tray menu's exit"
fi
wait "$ostrel_pid"
rc=$?
[[ $rc -eq 0 ]] || { cat "$tmp/ostrel.log"; fail "exit code $rc"; }
echo "PASS"
