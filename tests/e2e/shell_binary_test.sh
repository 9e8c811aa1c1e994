#!/usr/bin/env bash
# The real program under the test command's X server, with a temporary APPDATA
# and HOME, in a tray (trayer, started here):
#  1. a first start: the settings window appears, nothing is written, and the
#     tray menu's exit, clicked like a person would, ends it with code 0;
#  2. with a key saved and a provider that never answers: ctrl+alt+a, a drag,
#     the explain window waiting for its answer, and the exit still gives 0;
#  3. the same with the local fake provider holding a request it has received
#     (when its program is given): code 0 and, in a sanitizer build, no report.
set -uo pipefail
bin="$1"
fake="${2:-}"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; [[ -f "$tmp/ostrel.log" ]] && cat "$tmp/ostrel.log"; exit 1; }
[[ -n "${DISPLAY:-}" ]] || skip "no DISPLAY"
for tool in xdotool xwininfo trayer python3; do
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
trayer_pid=$!
pids+=("$trayer_pid")
wait_for 50 xdotool search --pid "$trayer_pid" >/dev/null 2>&1 || fail "trayer did not start"

# Accepts connections and never answers: a request that is still running.
python3 -c '
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0)); s.listen(16)
print(s.getsockname()[1], flush=True)
held = []
while True:
    held.append(s.accept()[0])
' >"$tmp/port" &
pids+=($!)
wait_for 50 test -s "$tmp/port" || fail "the silent server did not start"
silent_port="$(head -n1 "$tmp/port")"

mkdir -p "$tmp/home/Documents" "$tmp/appdata"
ostrel_pid=""
start_ostrel() {
  HOME="$tmp/home" APPDATA="$tmp/appdata" QT_QPA_PLATFORM=xcb \
    OSTREL_GEMINI_BASE_URL="https://127.0.0.1:$silent_port" "$bin" >"$tmp/ostrel.log" 2>&1 &
  ostrel_pid=$!
  pids+=("$ostrel_pid")
}

shown() { # a visible window of the program with exactly this title
  local id
  for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    [[ "$(xdotool getwindowpid "$id" 2>/dev/null)" == "$ostrel_pid" ]] || continue
    xwininfo -id "$id" | grep -q "Map State: IsViewable" && return 0
  done
  return 1
}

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

visible_windows() { xdotool search --onlyvisible --pid "$ostrel_pid" 2>/dev/null | tr '\n' ' '; }

exit_through_tray_menu() {
  local icon before menu_window
  wait_for 100 tray_icon >/dev/null || fail "the tray icon did not appear in the tray"
  icon="$(tray_icon)"
  kill -0 "$ostrel_pid" 2>/dev/null || fail "the program ended by itself"
  before=" $(visible_windows) "
  # The menu opens on a right click; it is the window that was not there before.
  new_window() {
    local id
    for id in $(visible_windows); do
      [[ "$before" == *" $id "* ]] || { echo "$id"; return 0; }
    done
    return 1
  }
  # Under a loaded machine the tray may embed the icon only after a first
  # click has gone to the bare socket window: click again before giving up.
  local opened=""
  for _ in 1 2 3; do
    xdotool mousemove --window "$icon" 5 5 click 3
    if wait_for 40 new_window >/dev/null; then
      opened=1
      break
    fi
    icon="$(tray_icon)" || true
  done
  [[ -n "$opened" ]] || fail "the tray menu did not open on a right click"
  sleep 0.2 # the menu is placed before it is drawn
  # Its last entry is the exit.
  eval "$(xdotool getwindowgeometry --shell "$(new_window)")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 14)) sleep 0.2 click 1

  gone() { ! kill -0 "$ostrel_pid" 2>/dev/null; }
  wait_for 100 gone || fail "the program did not end after the tray menu's exit"
  wait "$ostrel_pid"
  local rc=$?
  [[ $rc -eq 0 ]] || fail "exit code $rc"
}

# 1. First start.
start_ostrel
wait_for 150 shown "אוסטרל - הגדרות" || fail "the settings window did not appear"
[[ -f "$tmp/appdata/ostrel/ostrel_config.json" ]] && fail "a configuration file was written at start"
exit_through_tray_menu
echo "first start and exit: ok"

# 2. Exit while an explain window waits for its answer. The key is in the
# file as an older version kept it; the credential store holds none.
printf '{"provider": "gemini", "api_key": "test-key"}' >"$tmp/appdata/ostrel/ostrel_config.json"
start_ostrel
wait_for 150 shown "אוסטרל - הגדרות" || fail "the settings window did not appear"
sleep 0.3
xdotool key ctrl+alt+a
overlay_up() { # a window of the program covering the whole screen
  local id
  for id in $(visible_windows); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    [[ $WIDTH -ge 1920 && $HEIGHT -ge 1080 ]] && return 0
  done
  return 1
}
wait_for 50 overlay_up || fail "ctrl+alt+a did not show the selection overlay"
xdotool mousemove 200 200 mousedown 1 mousemove 260 240 mousemove 320 300 mouseup 1
wait_for 100 shown "אוסטרל - הסבר" || fail "no explain window after the drag"
exit_through_tray_menu
echo "exit with a request running: ok"

# 3. Exit while the fake provider holds a request it has read whole.
if [[ -n "$fake" && -n "${OSTREL_TEST_CA_DIR:-}" ]]; then
  mkdir -p "$tmp/records"
  echo '{}' >"$tmp/response.json"
  "$fake" --port-file "$tmp/fake_port" --record-dir "$tmp/records" --response-file "$tmp/response.json" \
    --fault never_answer >"$tmp/fake.log" 2>&1 &
  pids+=($!)
  wait_for 100 test -s "$tmp/fake_port" || fail "the fake provider did not start"
  silent_port="$(head -n1 "$tmp/fake_port")"
  export SSL_CERT_FILE="$OSTREL_TEST_CA_DIR/ca.pem"
  start_ostrel
  wait_for 150 shown "אוסטרל - הגדרות" || fail "the settings window did not appear"
  sleep 0.3
  xdotool key ctrl+alt+a
  wait_for 50 overlay_up || fail "ctrl+alt+a did not show the selection overlay"
  xdotool mousemove 200 200 mousedown 1 mousemove 260 240 mousemove 320 300 mouseup 1
  wait_for 150 test -s "$tmp/records/request-0001.json" || fail "the fake provider received no request"
  exit_through_tray_menu
  if grep -E "ERROR: (Address|Leak)Sanitizer|runtime error:" "$tmp/ostrel.log"; then
    fail "a sanitizer report at exit"
  fi
  echo "exit with a request held by the provider: ok"
fi
echo "PASS"
