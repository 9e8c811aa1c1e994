#!/usr/bin/env bash
# Installs a built package into a clean Debian 12 root made with debootstrap
# and starts the installed program there (--version, then the real start on
# a private X server with the tray's exit), to show that the package's
# dependencies bring in exactly what the program needs. Run by hand, as root,
# with Debian's package mirror reachable:
#     tools/check_deb_install.sh build-test/ostrel_0.1.0_amd64.deb [ROOT_DIR]
# (make the package first: cd build-test && cpack -G DEB)
set -euo pipefail
deb="$(realpath "$1")"
root="${2:-$(mktemp -d /tmp/ostrel-debroot.XXXXXX)}"
mirror="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"
[[ $(id -u) -eq 0 ]] || { echo "run as root (debootstrap and chroot)"; exit 2; }
command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap

if [[ ! -x "$root/usr/bin/apt-get" ]]; then
  echo "== debootstrap bookworm into $root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -20 "$root.debootstrap.log"; exit 1; }
fi
mounts=(proc sys dev)
cleanup() { for m in "${mounts[@]}"; do umount -l "$root/$m" 2>/dev/null || true; done; }
trap cleanup EXIT
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"

echo "== apt-get install ./$(basename "$deb") in the clean root"
chroot "$root" /bin/sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
  --no-install-recommends /tmp/$(basename "$deb")" >"$root.install.log" 2>&1 || { tail -30 "$root.install.log"; exit 1; }
grep -E '^(Setting up|Unpacking) ' "$root.install.log" | sed 's/^/  /' | head -80

echo "== the installed program"
chroot "$root" /usr/bin/ostrel --version
chroot "$root" /bin/sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb xauth >/dev/null"
chroot "$root" /bin/sh -c 'export HOME=/tmp/home APPDATA=/tmp/appdata; mkdir -p $HOME;
  Xvfb :77 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & x=$!; sleep 1;
  DISPLAY=:77 OSTREL_BENCH_EXIT_WHEN_IDLE=1 timeout 30 /usr/bin/ostrel; rc=$?; kill $x; exit $rc' |
  grep -qx idle && echo "started to its settings window and ended: ok"
echo "PASS"
