#!/usr/bin/env bash
# Installs the Debian packages the Windows cross-build and its Wine tests need, and the deb-src
# entries that let apt-get fetch the dependencies' source packages. Idempotent.
set -euo pipefail

packages=(
  # the cross compiler (POSIX threads: std::thread through winpthreads), zlib for MinGW
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  # host tools for the dependency builds: libjpeg-turbo's SIMD, Qt's
  # moc/uic/rcc (the same 6.4.2 as the cross-built qtbase), flatc for the project
  cmake ninja-build pkg-config nasm qt6-base-dev qt6-base-dev-tools
  flatbuffers-compiler dpkg-dev
  # running and packaging: Wine, a display for the window, zip/unzip, the demo clip's maker
  wine wine64 xvfb xauth zip unzip ffmpeg
  # fonts Windows substitutes for Helvetica (Arial's metrics) and a face with CJK digits
  fonts-liberation fonts-dejavu-core
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "windows/setup: '$*' needs root: run this script as root, or install sudo." >&2
    exit 1
  fi
}

apt_update() {  # the lists lock may be held by another apt-get: retry
  local i
  for i in 1 2 3 4 5 6; do
    if as_root apt-get -o DPkg::Lock::Timeout=600 update -q; then
      return 0
    fi
    echo "windows/setup: apt-get update failed (attempt $i), trying again in 20 s" >&2
    sleep 20
  done
  echo "windows/setup: apt-get update keeps failing: is Debian's archive reachable?" >&2
  exit 1
}

updated=0
# Source packages: a file of our own, so the system's list stays as it is.
src_list=/etc/apt/sources.list.d/quorvane-deb-src.sources
if [ ! -f "$src_list" ]; then
  echo "windows/setup: adding deb-src entries for bookworm in $src_list"
  as_root tee "$src_list" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt_update
  updated=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "windows/setup: installing ${missing[*]}"
  [ $updated -eq 1 ] || apt_update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q \
    --no-install-recommends "${missing[@]}"
fi
