#!/usr/bin/env bash
# The README's pictures, taken of the real program: it runs under an X server
# of its own (Xvfb on a free display, openbox, trayer for the tray, xcompmgr
# for the overlay's translucency) with a throwaway HOME and APPDATA, a private
# session bus with a Secret Service, and the local fake provider answering
# over HTTPS with the test CA. xdotool drives it; ImageMagick's import takes
# each window with its frame. Run it by hand after a build of the tests:
#
#   tools/screenshots.sh [build-dir]        (default: build-test)
#
# and commit what it writes into docs/screenshots/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-test}" && pwd)"
out="$root/docs/screenshots"
bin="$build/ostrel"
fake="$build/tests/support/ostrel_fake_provider"
ca_dir="$build/test-ca"

die() {
  echo "screenshots: $*" >&2
  # What the screen showed, to see what went wrong.
  [[ -n "${DISPLAY:-}" ]] && import -window root "${TMPDIR:-/tmp}/ostrel-screenshots-failure.png" 2>/dev/null &&
    echo "screenshots: the screen at that moment: ${TMPDIR:-/tmp}/ostrel-screenshots-failure.png" >&2
  exit 1
}
[[ -x "$bin" ]] || die "no program at $bin: build first"
[[ -x "$fake" ]] || die "no fake provider at $fake: build the tests first"
[[ -f "$ca_dir/ca.pem" ]] || die "no test CA in $ca_dir"

# Tools this script needs beyond the test command's; installed from apt when
# missing, like scripts/deps.sh does.
need=()
for tool in Xvfb:xvfb openbox:openbox trayer:trayer xdotool:xdotool xwininfo:x11-utils xprop:x11-utils \
  import:imagemagick dbus-run-session:dbus gnome-keyring-daemon:gnome-keyring xcompmgr:xcompmgr \
  pngquant:pngquant; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool#*:}")
done
if [[ ${#need[@]} -gt 0 ]]; then
  echo "Installing: ${need[*]}"
  sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" ||
    die "could not install ${need[*]}"
fi

# Everything below runs on a private session bus: the program keeps its key
# in that bus's keyring, never in the user's own.
if [[ -z "${OSTREL_SHOTS_ON_BUS:-}" ]]; then
  exec dbus-run-session -- env OSTREL_SHOTS_ON_BUS=1 bash "$0" "$build"
fi

tmp="$(mktemp -d)"
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  [[ -n "${GNOME_KEYRING_PID:-}" ]] && kill "$GNOME_KEYRING_PID" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

wait_for() { # tenths of a second, then a command
  local tenths="$1"; shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# The X server, on the first display number that is free.
exec {dfd}>"$tmp/display"
Xvfb -screen 0 1280x900x24 -nolisten tcp -displayfd "$dfd" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
wait_for 100 test -s "$tmp/display" || die "Xvfb did not start"
export DISPLAY=":$(head -n1 "$tmp/display")"
exec {dfd}>&-
unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING
openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
pids+=($!)
xcompmgr -n >"$tmp/xcompmgr.log" 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype pixel --width 60 --heighttype pixel --height 28 \
  --SetDockType false --SetPartialStrut false --transparent true --alpha 0 --tint 0x2e3440 \
  >"$tmp/trayer.log" 2>&1 &
trayer_pid=$!
pids+=("$trayer_pid")
wait_for 50 xdotool search --pid "$trayer_pid" >/dev/null 2>&1 || die "trayer did not start"
eval "$(printf '\n' | gnome-keyring-daemon --unlock --components=secrets)"

# The fake provider answers every request with whatever answer.json holds.
gemini_answer() {
  python3 -c 'import json,sys; print(json.dumps({"candidates":[{"content":{"parts":[{"text":sys.argv[1]}]}}]}))' "$1" \
    >"$tmp/answer.json"
}
gemini_answer "..."
OSTREL_TEST_CA_DIR="$ca_dir" "$fake" --port-file "$tmp/port" --record-dir "$tmp/requests" \
  --response-file "$tmp/answer.json" >"$tmp/fake.log" 2>&1 &
pids+=($!)
wait_for 100 test -s "$tmp/port" || die "the fake provider did not start"
port="$(head -n1 "$tmp/port")"
requests() { find "$tmp/requests" -name 'request-*.json' 2>/dev/null | wc -l; }
more_requests_than() { [[ $(requests) -gt $1 ]]; }

mkdir -p "$out"
ostrel_pid=""
start_ostrel() { # the configuration file's JSON
  stop_ostrel
  rm -rf "$tmp/home" "$tmp/appdata"
  mkdir -p "$tmp/home/Documents" "$tmp/appdata/ostrel"
  printf '%s' "$1" >"$tmp/appdata/ostrel/ostrel_config.json"
  HOME="$tmp/home" APPDATA="$tmp/appdata" XDG_CONFIG_HOME="$tmp/home/.config" QT_QPA_PLATFORM=xcb \
    SSL_CERT_FILE="$ca_dir/ca.pem" OSTREL_GEMINI_BASE_URL="https://127.0.0.1:$port" \
    no_proxy=127.0.0.1,localhost "$bin" >"$tmp/ostrel.log" 2>&1 &
  ostrel_pid=$!
  pids+=("$ostrel_pid")
}
stop_ostrel() {
  [[ -n "$ostrel_pid" ]] || return 0
  kill "$ostrel_pid" 2>/dev/null || true
  wait "$ostrel_pid" 2>/dev/null || true
  ostrel_pid=""
}

window_of() { # the program's visible window with exactly this title
  local id
  for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    [[ "$(xdotool getwindowpid "$id" 2>/dev/null)" == "$ostrel_pid" ]] && { echo "$id"; return 0; }
  done
  return 1
}
wait_window() { wait_for 150 window_of "$1" >/dev/null || die "no window \"$1\""; window_of "$1"; }

# The program's window that trayer took in among its children.
tray_icon() {
  local tw id mine
  mine=" $(xdotool search --pid "$ostrel_pid" 2>/dev/null | tr '\n' ' ') "
  for tw in $(xdotool search --pid "$trayer_pid" 2>/dev/null); do
    for id in $(xwininfo -tree -id "$tw" 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
      [[ "$mine" == *" $((id)) "* ]] && { echo "$((id))"; return 0; }
    done
  done
  return 1
}

# Writes a part of the screen as a small PNG.
shoot() { # file, geometry WxH+X+Y
  import -window root -crop "$2" +repage "$tmp/shot.png"
  pngquant --force --quality 70-95 --strip --output "$out/$1" "$tmp/shot.png" 2>/dev/null ||
    convert "$tmp/shot.png" -strip "$out/$1"
  echo "wrote docs/screenshots/$1 ($2)"
}
# A window with the frame the window manager drew around it.
frame_geometry() {
  local id="$1" x y w h l=0 r=0 t=0 b=0 ext
  eval "$(xwininfo -id "$id" | sed -n \
    -e 's/^ *Absolute upper-left X: *\(-*[0-9]*\)/x=\1/p' -e 's/^ *Absolute upper-left Y: *\(-*[0-9]*\)/y=\1/p' \
    -e 's/^ *Width: *\([0-9]*\)/w=\1/p' -e 's/^ *Height: *\([0-9]*\)/h=\1/p')"
  ext="$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')"
  [[ -n "$ext" ]] && IFS=, read -r l r t b <<<"$ext"
  echo "$((w + l + r))x$((h + t + b))+$((x - l))+$((y - t))"
}
shoot_window() { # file, window
  xdotool windowactivate --sync "$2" >/dev/null 2>&1 || true
  sleep 0.8
  shoot "$1" "$(frame_geometry "$2")"
}
place() { xdotool windowmove --sync "$1" "$2" "$3" >/dev/null 2>&1 || true; sleep 0.3; }
type_text() { xdotool type --delay 25 "$1"; }

# The paths the settings window shows are a typical user's; nothing is
# written to them (the conversation log is off).
config() { # language, then extra members
  printf '{"provider": "gemini", "api_key": "demo-key-for-screenshots", "lang": "%s", %s%s}' "$1" \
    '"search_dirs": ["/home/dana/Documents", "/home/dana/Desktop"], "log_path": "/home/dana/Documents/ostrel_log.txt"' \
    "${2:-}"
}

# --- Hebrew: the settings window, the tray menu, the overlay, an answer. ---
start_ostrel "$(config he)"
settings="$(wait_window "אוסטרל - הגדרות")"
place "$settings" 40 40
shoot_window settings-he.png "$settings"

wait_for 100 tray_icon >/dev/null || die "the tray icon did not appear"
icon="$(tray_icon)"
visible_windows() { xdotool search --onlyvisible --pid "$ostrel_pid" 2>/dev/null | tr '\n' ' '; }
before=" $(visible_windows) "
new_window() { # the one that was not there before
  local id
  for id in $(visible_windows); do [[ "$before" == *" $id "* ]] || { echo "$id"; return 0; }; done
  return 1
}
xdotool mousemove --window "$icon" 8 8 click 3
wait_for 50 new_window >/dev/null || die "the tray menu did not open"
sleep 0.8
menu="$(new_window)"
eval "$(xdotool getwindowgeometry --shell "$icon")"
menu_geo="$(frame_geometry "$menu")"
IFS='x+' read -r mw mh mx my <<<"$menu_geo"
# The menu with the tray icon above it.
left=$((mx < X ? mx : X)); top=$((Y < my ? Y : my))
right=$((mx + mw > X + WIDTH ? mx + mw : X + WIDTH)); bottom=$((my + mh))
shoot tray-menu-he.png "$((right - left + 8))x$((bottom - top + 8))+$((left - 4))+$((top - 4))"
xdotool key Escape
sleep 0.5

gemini_answer "באזור שבחרת מופיעות הגדרות של אוסטרל: בחירת ספק ה-AI (כאן Gemini), מפתח ה-API המוסתר, ושלושת קיצורי המקלדת - לבחירת אזור במסך, לחלון השאלות על קבצים ולמעקב החי. אפשר לשאול כאן שאלות המשך על מה שרואים."
xdotool windowactivate --sync "$settings" >/dev/null 2>&1 || true
sleep 0.5
xdotool key ctrl+alt+a
sleep 1.5
xdotool mousemove 70 120 sleep 0.2 mousedown 1 sleep 0.1 mousemove 250 220 sleep 0.1 mousemove 470 330
sleep 0.8
shoot overlay-drag.png "640x440+0+40"
xdotool mouseup 1
explain="$(wait_window "אוסטרל - הסבר")"
wait_for 150 more_requests_than 0 || die "no request reached the fake provider"
sleep 2
place "$explain" 560 60
shoot_window explain-he.png "$explain"

# --- English: the settings window, files with the search on, the live watch. ---
start_ostrel "$(config en ', "search_enabled": true')"
settings="$(wait_window "Ostrel - Settings")"
place "$settings" 40 40
shoot_window settings-en.png "$settings"

cat >"$tmp/home/Documents/lease.txt" <<'EOF'
Apartment lease - 12 Hazait St., apt 4
Tenant: D. Levi. Term: 1 March 2026 to 28 February 2027.
Monthly rent: 5,200 NIS, due on the 1st of each month.
Deposit: two months' rent. Notice: 60 days before the end of the term.
Pets allowed with the landlord's written consent.
EOF
xdotool key ctrl+alt+f
files="$(wait_window "Ostrel - Ask About Files")"
place "$files" 40 40
xdotool windowactivate --sync "$files" >/dev/null 2>&1 || true
# The drop zone sits at the top of the window; a click opens the dialog.
eval "$(xdotool getwindowgeometry --shell "$files")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + 60)) click 1
chooser="$(wait_window "Choose files")"
sleep 0.8
type_text "$tmp/home/Documents/lease.txt"
xdotool key Return
sleep 1.5
before="$(requests)"
gemini_answer "The lease runs from 1 March 2026 to 28 February 2027. Either side must give notice 60 days before it ends, so by 30 December 2026 at the latest. The rent is 5,200 NIS a month, due on the 1st."
xdotool windowactivate --sync "$files" >/dev/null 2>&1 || true
eval "$(xdotool getwindowgeometry --shell "$files")"
# The question entry is the wide field above the two copy buttons.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 92)) click 1
sleep 0.3
type_text "When does the lease end, and when must I give notice?"
xdotool key Return
wait_for 150 more_requests_than "$before" || die "the files question did not reach the fake provider"
sleep 2
shoot_window files-en.png "$files"
unset chooser

gemini_answer "Spelling: \"recieve\" should be \"receive\" in the second line."
xdotool key ctrl+alt+l
sleep 1.5
xdotool mousemove 60 120 sleep 0.2 mousedown 1 sleep 0.1 mousemove 300 250 sleep 0.1 mousemove 560 400 sleep 0.2 mouseup 1
live="$(wait_window "Ostrel - Live Watch")"
place "$live" 640 60
xdotool windowactivate --sync "$live" >/dev/null 2>&1 || true
before="$(requests)"
type_text "Point out spelling mistakes in the text I write"
xdotool key Tab space
wait_for 200 more_requests_than "$before" || die "no live frame reached the fake provider"
sleep 2.5
shoot_window live-en.png "$live"

stop_ostrel
du -ch "$out"/*.png | tail -n1
