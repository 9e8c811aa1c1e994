#!/usr/bin/env bash
# Builds Ostrel with its tests and benchmarks (installing what is missing) and
# runs every test. Starts the services the tests need (an X server with a
# window manager, a private D-Bus session with a Secret Service, a wine prefix
# for the Windows units) and stops only what it started. OSTREL_CTEST_ARGS
# (for example "-R files_window") runs a subset on the same services instead,
# without the sanitizer pass and the Windows part.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OSTREL_TEST_BUILD_DIR:-$root/build-test}"
jobs="$(nproc)"

"$root/scripts/deps.sh" --test

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"

# The sanitizer pass: the suite built once more by clang with ASan+UBSan and
# libFuzzer's coverage, so that the bounded fuzz run comes from the same
# build. OSTREL_SANITIZER_PASS=0 leaves it out (a quick run by hand).
asan_build=""
if [[ "${OSTREL_SANITIZER_PASS:-1}" != 0 && -z "${OSTREL_CTEST_ARGS:-}" ]]; then
  asan_build="$build/asan"
  CC=clang CXX=clang++ cmake -S "$root" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -gline-tables-only" "-DCMAKE_C_FLAGS_RELEASE=-O1 -gline-tables-only" \
    -DOSTREL_SANITIZE=ON -DOSTREL_FUZZ=ON -DOSTREL_BUILD_BENCH=OFF >/dev/null
  cmake --build "$asan_build" -j "$jobs"
fi

# The Windows program, cross-compiled with mingw-w64 against the dependency
# prefix in ../shared/windows (beside the checkout) and tested under wine on
# the same X server, after the Linux tests. Without ../shared (a user's own
# clone) only the plain Win32 units are built, as a project of their own.
windows_build=""
win32_build=""
windows_archive="$root/../shared/windows/mingw-deps.tar.zst"
have_mingw=""
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  have_mingw=1
fi
if [[ -z "${OSTREL_CTEST_ARGS:-}" && -n "$have_mingw" ]]; then
  if [[ -f "$windows_archive" ]]; then
    windows_build="${OSTREL_TEST_WINDOWS_BUILD_DIR:-$root/build-win}"
    deps="$windows_build/deps"
    # Unpacked again only when the archive changed.
    if [[ ! -f "$deps/.unpacked" || "$windows_archive" -nt "$deps/.unpacked" ]]; then
      echo "Windows: unpacking $(basename "$windows_archive")"
      rm -rf "$deps"
      mkdir -p "$deps"
      tar --zstd -xf "$windows_archive" -C "$deps"
      touch "$deps/.unpacked"
    fi
    echo "Windows: cross-building ostrel.exe and its tests"
    cmake -S "$root" -B "$windows_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
      -DOSTREL_WINDOWS_PREFIX="$deps/mingw-deps" -DCMAKE_BUILD_TYPE=Release -DOSTREL_WERROR=ON \
      -DOSTREL_BUILD_BENCH=OFF -DOSTREL_TEST_LINUX_BUILD="$build" >/dev/null
    cmake --build "$windows_build" -j "$jobs"
  else
    echo "Windows: $windows_archive not found (it comes with the project's shared folder);" \
      "the Windows program is not built or tested, only the plain Win32 units"
    win32_build="$build/win32"
    cmake -S "$root/tests/win32" -B "$win32_build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$win32_build" -j "$jobs"
  fi
fi

started=()
tmp="$(mktemp -d)"
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [[ -n "${WINEPREFIX:-}" ]]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# X server (-noreset: keep root-window properties when the last client leaves).
exec {dfd}>"$tmp/display"
Xvfb -screen 0 1920x1080x24 -noreset -nolisten tcp -displayfd "$dfd" >"$tmp/xvfb.log" 2>&1 &
started+=($!)
for _ in $(seq 100); do [[ -s "$tmp/display" ]] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$tmp/display")"
exec {dfd}>&-
openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
started+=($!)

# A fresh wine prefix for this run, made while the X server is the display,
# since the first wine process fixes the display for the wineserver's life.
if [[ -n "$windows_build$win32_build" ]]; then
  export WINEPREFIX="$tmp/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree="
  if ! wineboot -i >"$tmp/wineboot.log" 2>&1; then
    echo "Windows: wineboot failed:"
    cat "$tmp/wineboot.log"
    exit 1
  fi
fi

export OSTREL_TEST_BUILD="$build" OSTREL_TEST_WIN32_BUILD="$win32_build$windows_build" OSTREL_TEST_JOBS="$jobs"
export OSTREL_TEST_ASAN_BUILD="$asan_build" OSTREL_SOURCE_ROOT="$root"
dbus-run-session -- bash -c '
  set -u
  eval "$(printf "\n" | gnome-keyring-daemon --unlock --components=secrets)" || true
  rc=0
  ctest --test-dir "$OSTREL_TEST_BUILD" --output-on-failure -j "$OSTREL_TEST_JOBS" ${OSTREL_CTEST_ARGS:-} || rc=1
  if [[ -n "$OSTREL_TEST_ASAN_BUILD" ]]; then
    echo "== The suite under ASan+UBSan, then the bounded fuzz run"
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0" \
    LSAN_OPTIONS="suppressions=$OSTREL_SOURCE_ROOT/tests/sanitizer/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$OSTREL_SOURCE_ROOT/tests/sanitizer/ubsan.supp" \
      ctest --test-dir "$OSTREL_TEST_ASAN_BUILD" --output-on-failure -j "$OSTREL_TEST_JOBS" -LE fuzz-run || rc=1
    ctest --test-dir "$OSTREL_TEST_ASAN_BUILD" --output-on-failure -j "$OSTREL_TEST_JOBS" -L fuzz-run || rc=1
  fi
  if [[ -n "$OSTREL_TEST_WIN32_BUILD" && -z "${OSTREL_CTEST_ARGS:-}" ]]; then
    echo "Windows: the tests under wine"
    ctest --test-dir "$OSTREL_TEST_WIN32_BUILD" --output-on-failure || rc=1
  fi
  if [[ -n "${GNOME_KEYRING_PID:-}" ]]; then kill "$GNOME_KEYRING_PID" 2>/dev/null || true; fi
  exit $rc
'
