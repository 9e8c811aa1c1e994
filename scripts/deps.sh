#!/usr/bin/env bash
# Installs what building (and, with --test, testing) Ostrel needs on Debian 12
# or Ubuntu. Only missing packages are installed; running it again is a no-op.
set -euo pipefail

BUILD_PKGS=(
  build-essential cmake ninja-build pkg-config ca-certificates
  qtbase5-dev qtbase5-dev-tools qtkeychain-qt5-dev libsecret-1-0
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libzip-dev libsqlite3-dev
  libxcb1-dev libxcb-xinput-dev libxcb-keysyms1-dev libxcb-shm0-dev zlib1g-dev x11proto-dev
  fonts-dejavu-core
)
TEST_PKGS=(
  libbenchmark-dev python3 python3-jsonschema openssl zip
  xvfb xdotool x11-xserver-utils x11-utils openbox trayer
  dbus dbus-x11 gnome-keyring libsecret-tools
  g++-mingw-w64-x86-64-posix wine wine64 nsis zstd
  imagemagick clang-format
  clang llvm libclang-rt-14-dev
  dpkg-dev desktop-file-utils
)

pkgs=("${BUILD_PKGS[@]}")
if [[ "${1:-}" == "--test" ]]; then
  pkgs+=("${TEST_PKGS[@]}")
fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
