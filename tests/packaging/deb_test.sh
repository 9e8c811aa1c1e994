#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks it: the file list,
# the desktop entry (desktop-file-validate), the dependencies dpkg-shlibdeps
# found, and that the packaged program runs (--version).
set -uo pipefail
build="$1"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

(cd "$build" && cpack -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; fail "cpack failed"; }
deb="$(ls "$tmp"/out/ostrel_*.deb 2>/dev/null | head -n1)"
[[ -n "$deb" ]] || { cat "$tmp/cpack.log"; fail "no ostrel_*.deb was made"; }
echo "package: $(basename "$deb")"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#' >"$tmp/files"
expect=(/usr/bin/ostrel /usr/share/applications/ostrel.desktop
  /usr/share/icons/hicolor/scalable/apps/ostrel.svg
  /usr/share/doc/ostrel/README.md /usr/share/doc/ostrel/configuration.md)
for size in 16 22 24 32 48 64 128 256; do
  expect+=("/usr/share/icons/hicolor/${size}x${size}/apps/ostrel.png")
done
for f in "${expect[@]}"; do
  grep -qx "$f" "$tmp/files" || fail "missing from the package: $f"
done
# Nothing outside /usr, and no build or test leftovers.
grep -v '^/usr' "$tmp/files" | grep -v '^/$' && fail "files outside /usr"
grep -E 'test_|bench_|fuzz_|\.a$|\.o$' "$tmp/files" && fail "build leftovers in the package"

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for lib in libqt5widgets5 libqt5gui5 libqt5core5a libcurl4 libzip4 libsqlite3-0 libqt5keychain1 libxcb1 libsecret-1-0; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib"
done
[[ "$(dpkg-deb -f "$deb" Package)" == ostrel ]] || fail "wrong package name"

dpkg-deb -x "$deb" "$tmp/root"
desktop-file-validate "$tmp/root/usr/share/applications/ostrel.desktop" || fail "the desktop entry does not validate"
entry="$tmp/root/usr/share/applications/ostrel.desktop"
for line in 'Name=Ostrel' 'Name[he]=אוסטרל' 'Icon=ostrel' 'Categories=Utility;' 'StartupNotify=false' 'Exec=ostrel'; do
  grep -qxF "$line" "$entry" || fail "the desktop entry lacks $line"
done
grep -q '^Comment=' "$entry" || fail "the desktop entry has no Comment"
version="$(env -u DISPLAY "$tmp/root/usr/bin/ostrel" --version)" || fail "the packaged program does not run"
[[ "$version" == "ostrel $(dpkg-deb -f "$deb" Version)" ]] || fail "version '$version' is not the package's"
echo "PASS"
