#!/usr/bin/env bash
# Installs the Debian packages a command needs. Needs root (or sudo); skips what is already
# present and says what it is about to add before it adds it. Safe to run again.
#   scripts/install-deps.sh          everything the builds and tests need (scripts/test.sh)
#   scripts/install-deps.sh tryout   only what the native build of the tools needs (scripts/run.sh)
#   scripts/install-deps.sh [all|tryout] --list   the packages of that set, one a line; installs nothing
#                                                (--list alone: the whole set)
set -euo pipefail

usage() {
  echo "usage: $0 [all|tryout] [--list]" >&2
  exit 2
}

what=""
list_only=0
for arg in "$@"; do
  case "$arg" in
    --list) list_only=1 ;;
    all | tryout) [ -z "$what" ] || usage; what="$arg" ;;
    *) usage ;;
  esac
done
what="${what:-all}"

# The native library, the simulated cameras, kelvarin_list, kelvarin_capture, the INDI driver and
# the Alpaca server.
tryout_packages=(
  g++ cmake ninja-build pkg-config
  libopencv-dev libcfitsio-dev libindi-dev libnova-dev
  libcpp-httplib-dev nlohmann-json3-dev
)
# Everything else the tests use: unit tests and benchmarks, the win32 cross build under Wine, the
# sanitizer and fuzz builds, INDI's own clients, the astronomy tools that read our files, and the
# star catalogue of the simulated sky with the plate solver and its index files, the Alpaca server's
# client (requests) and the browser its setup pages are tested in.
test_packages=(
  clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-tools
  libz-mingw-w64-dev
  wine wine32:i386 xvfb xauth
  dpkg-dev python3 python3-requests chromium
  indi-bin
  clang libclang-rt-14-dev
  fitsverify siril source-extractor
  astrometry.net astrometry-data-tycho2-07 astrometry-data-tycho2-10-19
)

case "$what" in
  tryout) packages=("${tryout_packages[@]}") ;;
  all) packages=("${tryout_packages[@]}" "${test_packages[@]}") ;;
esac

if [ $list_only = 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
say() { echo "install-deps: $*"; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

need_update=0
if [ "$what" = all ]; then
  # Wine's 32-bit half runs the win32 build's tests.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    say "adding the i386 architecture to dpkg (for wine32, which runs the 32-bit Windows tests)"
    as_root dpkg --add-architecture i386
    need_update=1
  fi

  # Source packages (for the cross-built OpenCV) come from the machine's own Debian sources:
  # enable deb-src on every existing entry instead of naming any host.
  if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      say "enabling source packages (deb-src) in $f, for the cross-built OpenCV"
      as_root sed -i -E 's/^Types: deb$/Types: deb deb-src/' "$f"
    done
    if [ -f /etc/apt/sources.list ]; then
      say "adding a deb-src line beside each deb line of /etc/apt/sources.list, for the cross-built OpenCV"
      as_root sed -i -E 's/^deb (.*)$/deb \1\ndeb-src \1/' /etc/apt/sources.list
    fi
    need_update=1
  fi
fi

if [ ${#missing[@]} -gt 0 ] || [ "$need_update" = 1 ]; then
  as_root apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
