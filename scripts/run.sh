#!/usr/bin/env bash
# Sets up a fresh Debian machine with what the native build needs (nothing for the tests, Wine or
# the cross build), builds Kelvarin, the simulated cameras and the tools, lists the connected
# cameras and captures a few frames from one of them into FITS files with PNG previews.
#   KELVARIN_SIM_CAMERAS    the connected cameras (default here: KELMO, the 16-bit cooled CCD)
#   KELVARIN_CAPTURE_DIR    where the files go (default: captures/ in the repository)
#   KELVARIN_SIM_TIME_SCALE how fast the simulated cameras run (default here: 0.01, a hundred times)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install-deps.sh tryout
# The tests and benchmarks stay out of this build (the next "cmake --preset native" takes them in).
cmake --preset native -DKELVARIN_BUILD_TESTS=OFF -DKELVARIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build --preset native

export KELVARIN_SIM_CAMERAS="${KELVARIN_SIM_CAMERAS:-KELMO}"
export KELVARIN_SIM_TIME_SCALE="${KELVARIN_SIM_TIME_SCALE:-0.01}"
captures="${KELVARIN_CAPTURE_DIR:-$PWD/captures}"

build/native/bin/kelvarin_list
build/native/bin/kelvarin_capture --exposure 2000 --gain 200 --frames 3 --png --output "$captures"
echo "FITS files and PNG previews are in $captures"
