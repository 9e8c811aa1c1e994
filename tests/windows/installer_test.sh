#!/usr/bin/env bash
# The Windows installer: made with CPack (NSIS), installed silently under
# wine, the installed program started to idle, then uninstalled silently.
#   installer_test.sh CPACK BUILD_DIR
set -uo pipefail
cpack="$1" build="$2"
here="$(cd "$(dirname "$0")" && pwd)"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
command -v makensis >/dev/null || skip "makensis is not installed (Debian's nsis package)"
[[ -n "${WINEPREFIX:-}" ]] || fail "no WINEPREFIX"

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
if ! (cd "$build" && "$cpack" -G NSIS -B "$out" >"$out/cpack.log" 2>&1); then
  cat "$out/cpack.log"
  fail "cpack could not make the installer"
fi
setup="$(ls "$out"/ostrel-*-win64-setup.exe 2>/dev/null | head -n1)"
[[ -n "$setup" ]] || fail "no installer in $out"
echo "made $(basename "$setup") ($(( $(stat -c %s "$setup") / 1024 )) KiB)"

timeout 120 wine "$setup" /S </dev/null >/dev/null 2>&1 || fail "the silent install failed ($?)"
dir="$WINEPREFIX/drive_c/Program Files/Ostrel"
for f in ostrel.exe Qt5Core.dll Qt5Gui.dll Qt5Widgets.dll libqt5keychain.dll libstdc++-6.dll \
         libgcc_s_seh-1.dll libwinpthread-1.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
         imageformats/qjpeg.dll Uninstall.exe; do
  [[ -f "$dir/$f" ]] || fail "not installed: $f"
done
[[ -f "$dir/Qt5Test.dll" ]] && fail "the test library was installed"
shortcut="$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/Ostrel/Ostrel.lnk' 2>/dev/null | head -n1)"
[[ -n "$shortcut" ]] || fail "no Start-menu entry"
echo "installed; Start-menu entry ${shortcut#"$WINEPREFIX/"}"

bash "$here/start_to_idle.sh" "$dir/ostrel.exe" || fail "the installed program did not start to idle"

# The uninstaller copies itself away and runs from there: wait for its work.
timeout 60 wine "$dir/Uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the silent uninstall failed ($?)"
for _ in $(seq 300); do
  [[ ! -e "$dir/ostrel.exe" && ! -e "$shortcut" ]] && break
  sleep 0.1
done
[[ -e "$dir/ostrel.exe" ]] && fail "ostrel.exe is still there after the uninstall"
[[ -e "$shortcut" ]] && fail "the Start-menu entry is still there after the uninstall"
echo "PASS: installed, started to idle, uninstalled"
