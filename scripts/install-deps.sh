#!/usr/bin/env bash
# Installs every Debian package the builds and tests need. Needs root (or sudo);
# skips what is already present. Safe to run again.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config clang-format
  libopencv-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-tools
  libz-mingw-w64-dev
  wine wine32:i386 xvfb xauth
  dpkg-dev
  libcfitsio-dev
  libindi-dev indi-bin libnova-dev
  clang libclang-rt-14-dev
  astrometry.net astrometry-data-tycho2-07 astrometry-data-tycho2-10-19
)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  need_update=1
fi

# Source packages (for the cross-built OpenCV) come from the machine's own Debian sources:
# enable deb-src on every existing entry instead of naming any host.
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    as_root sed -i -E 's/^Types: deb$/Types: deb deb-src/' "$f"
  done
  if [ -f /etc/apt/sources.list ]; then
    as_root sed -i -E 's/^deb (.*)$/deb \1\ndeb-src \1/' /etc/apt/sources.list
  fi
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ "$need_update" = 1 ]; then
  as_root apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
