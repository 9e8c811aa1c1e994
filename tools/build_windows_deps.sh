#!/usr/bin/env bash
# Rebuilds the Windows dependency prefix (what ../shared/windows/mingw-deps.tar.zst
# holds) from Debian 12's source packages with mingw-w64, for anyone without
# it. Run by hand; the test command only unpacks the archive. About 26 minutes
# on 2 cores, most of it Qt.
#
#   tools/build_windows_deps.sh [WORK_DIR]      (default: ./windows-deps-build)
#
# Leaves WORK_DIR/mingw-deps (the prefix) and WORK_DIR/mingw-deps.tar.zst.
# Needs root or sudo for apt-get (source lines, build tools). Versions:
#   Qt qtbase 5.15.8 (qtbase-opensource-src, the orig tarball without Debian's
#   patches), QtKeychain 0.13.2, curl 7.88.1 (Schannel only), libzip 1.7.3,
#   SQLite 3.40.1, zlib 1.2.13, nlohmann/json 3.11.2.
# When the mirror lacks a file the index lists (it happened to zlib's deb12u1
# and to QtKeychain), the version above is taken: for QtKeychain put
# qtkeychain-0.13.2.tar.gz into WORK_DIR (a copy is in ../shared/windows/sources).
set -euo pipefail

work="$(mkdir -p "${1:-windows-deps-build}" && cd "${1:-windows-deps-build}" && pwd)"
prefix="$work/mingw-deps"
src="$work/src"
jobs="$(nproc)"
host=x86_64-w64-mingw32
mkdir -p "$prefix" "$src"

SUDO=()
[[ $(id -u) -ne 0 ]] && SUDO=(sudo)

# Tools, and deb-src lines for the mirror(s) already configured.
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  dpkg-dev build-essential cmake ninja-build pkg-config python3 perl tcl zstd xz-utils \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
if ! grep -rhqs '^deb-src\|^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  list=/etc/apt/sources.list.d/ostrel-deb-src.list
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${SUDO[@]}" tee /etc/apt/sources.list.d/ostrel-deb-src.sources >/dev/null
  else
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | "${SUDO[@]}" tee "$list" >/dev/null
  fi
  "${SUDO[@]}" apt-get update -qq
fi

# The -posix drivers under the plain names: Qt's configure calls those.
wrappers="$work/wrappers"
mkdir -p "$wrappers"
for tool in gcc g++; do
  printf '#!/bin/sh\nexec %s-%s-posix "$@"\n' "$host" "$tool" >"$wrappers/$host-$tool"
  chmod +x "$wrappers/$host-$tool"
done
export PATH="$wrappers:$PATH"

# A CMake toolchain for the prefix: the Windows roots only, pkg-config kept
# to the prefix.
toolchain="$work/toolchain.cmake"
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$host $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "$prefix/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
EOF
cmake_build() { # source dir, options...
  local dir="$1"
  shift
  cmake -S "$dir" -B "$dir/build-win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
  cmake --build "$dir/build-win" -j "$jobs"
  cmake --install "$dir/build-win"
}

# apt-get source PACKAGE[=VERSION] into src/, echoing the unpacked folder.
fetch() {
  local pkg="$1" fallback="${2:-}"
  (cd "$src" && { apt-get source -qq --download-only "$pkg" >/dev/null 2>&1 ||
    { [[ -n "$fallback" ]] && apt-get source -qq --download-only "$pkg=$fallback" >/dev/null; }; })
}
unpack_orig() { # glob of the orig tarball, echoes the folder it made
  local tarball
  tarball="$(ls "$src"/$1 | head -n1)"
  [[ -n "$tarball" ]] || { echo "missing $1" >&2; exit 1; }
  local dir="$src/$(tar -tf "$tarball" | head -n1 | cut -d/ -f1)"
  [[ -d "$dir" ]] || tar -xf "$tarball" -C "$src"
  echo "$dir"
}

echo "== zlib"
fetch zlib 1:1.2.13.dfsg-1
zlib="$(unpack_orig 'zlib_1.2.13*.orig.tar.*')"
(cd "$zlib" && CHOST=$host CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib ./configure --static \
  --prefix="$prefix" && make -j "$jobs" libz.a && make install)
# The prefix is unpacked anywhere: .pc files find it from where they lie.
sed -i 's|^prefix=.*|prefix=${pcfiledir}/../..|' "$prefix/lib/pkgconfig/zlib.pc"

echo "== SQLite"
fetch sqlite3
sqlite="$(unpack_orig 'sqlite3_3.40.1*.orig.tar.*')"
(cd "$sqlite" && mkdir -p host && cd host && ../configure --disable-tcl >/dev/null && make sqlite3.c >/dev/null &&
  $host-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c sqlite3.c -o sqlite3.o &&
  $host-ar rcs libsqlite3.a sqlite3.o &&
  install -D -m644 libsqlite3.a "$prefix/lib/libsqlite3.a" &&
  install -m644 sqlite3.h sqlite3ext.h "$prefix/include/")
mkdir -p "$prefix/lib/pkgconfig"
cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<'EOF'
prefix=${pcfiledir}/../..
libdir=${prefix}/lib
includedir=${prefix}/include

Name: SQLite
Description: SQL database engine
Version: 3.40.1
Libs: -L${libdir} -lsqlite3
Cflags: -I${includedir}
EOF

echo "== libzip"
fetch libzip
libzip="$(unpack_orig 'libzip_1.7.3*.orig.tar.*')"
cmake_build "$libzip" -DBUILD_SHARED_LIBS=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
sed -i 's|^prefix=.*|prefix=${pcfiledir}/../..|' "$prefix/lib/pkgconfig/libzip.pc"

echo "== curl (Schannel)"
fetch curl
curl="$(unpack_orig 'curl_7.88.1*.orig.tar.*')"
# Without the last two, curl compiles the build host's CA bundle path in.
cmake_build "$curl" -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON \
  -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON -DCURL_ZLIB=ON -DCURL_USE_LIBSSH2=OFF -DUSE_NGHTTP2=OFF \
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DENABLE_UNICODE=ON -DCURL_DISABLE_LDAP=ON \
  -DENABLE_MANUAL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
sed -i 's|^prefix=.*|prefix=${pcfiledir}/../..|' "$prefix/lib/pkgconfig/libcurl.pc"

echo "== nlohmann/json"
fetch nlohmann-json3
json="$(unpack_orig 'nlohmann-json3_3.11.2*.orig.tar.*')"
cmake_build "$json" -DJSON_BuildTests=OFF -DJSON_Install=ON

echo "== Qt qtbase (about 22 min on 2 cores)"
fetch qtbase-opensource-src
qt="$(unpack_orig 'qtbase-opensource-src_5.15.8*.orig.tar.*')"
mkdir -p "$qt/build-win"
(cd "$qt/build-win" && ../configure -xplatform win32-g++ -device-option CROSS_COMPILE=$host- \
  -prefix "$prefix" -opensource -confirm-license -release -shared -nomake examples -nomake tests \
  -nomake tools -no-opengl -no-dbus -no-icu -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype \
  -qt-harfbuzz -no-sql-sqlite -no-sql-odbc -no-feature-tabletevent -no-feature-network -no-feature-sql \
  -no-feature-xml -no-feature-concurrent -no-feature-printer -no-feature-direct2d &&
  make -j "$jobs" && make install)

echo "== QtKeychain (Credential Manager)"
keychain_tar="$(ls "$work"/qtkeychain-0.13.2.tar.gz "$src"/qtkeychain_0.13.2*.orig.tar.* 2>/dev/null | head -n1 || true)"
if [[ -z "$keychain_tar" ]]; then
  fetch qtkeychain || true
  keychain_tar="$(ls "$src"/qtkeychain_0.13.2*.orig.tar.* 2>/dev/null | head -n1 || true)"
fi
[[ -n "$keychain_tar" ]] || { echo "QtKeychain 0.13.2: put qtkeychain-0.13.2.tar.gz into $work" >&2; exit 1; }
keychain="$src/$(tar -tf "$keychain_tar" | head -n1 | cut -d/ -f1)"
[[ -d "$keychain" ]] || tar -xf "$keychain_tar" -C "$src"
cmake_build "$keychain" -DBUILD_TRANSLATIONS=OFF -DBUILD_TEST_APPLICATION=OFF -DUSE_CREDENTIAL_STORE=ON \
  -DBUILD_WITH_QT6=OFF -DQt5_DIR="$prefix/lib/cmake/Qt5"

echo "== packing"
tar -C "$work" --zstd -cf "$work/mingw-deps.tar.zst" mingw-deps
echo "done: $prefix and $work/mingw-deps.tar.zst"
