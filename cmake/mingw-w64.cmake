# Cross-compiles Ostrel for Windows x86_64 with Debian's mingw-w64 and runs
# the tests under wine.
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DOSTREL_WINDOWS_PREFIX=/path/to/mingw-deps
#
# OSTREL_WINDOWS_PREFIX is the folder holding the cross-compiled
# dependencies (Qt, QtKeychain, libcurl, libzip, SQLite, zlib, nlohmann/json;
# tools/build_windows_deps.sh makes one). Without it only the plain Win32
# units (no Qt) can be built.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The -posix drivers: the win32-thread ones have no std::thread.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(OSTREL_WINDOWS_PREFIX "" CACHE PATH "Prefix of the cross-compiled Windows dependencies")
# A cache variable is visible to try_compile() projects only when forwarded.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OSTREL_WINDOWS_PREFIX)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(OSTREL_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${OSTREL_WINDOWS_PREFIX}")
  list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
endif()
# Host programs (moc, rcc, wine) come from the build machine; libraries,
# headers and CMake packages only from the Windows roots, never the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config would otherwise answer with the build host's Linux .pc files.
if(OSTREL_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${OSTREL_WINDOWS_PREFIX}/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/x86_64-w64-mingw32/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# The C++ runtime is linked as DLLs (libstdc++-6, libgcc_s_seh-1,
# libwinpthread-1) by every program: Qt's DLLs already use those, and a
# second, static copy inside the exe would give two heaps of exception and
# locale state across the DLL boundary. The DLLs ship beside ostrel.exe.
