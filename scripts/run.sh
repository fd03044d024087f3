#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Kelvarin and the simulated cameras, lists the connected
# cameras and captures a few frames from one of them into FITS files with PNG previews.
#   KELVARIN_SIM_CAMERAS    the connected cameras (default here: KELMO, the 16-bit cooled CCD)
#   KELVARIN_CAPTURE_DIR    where the files go (default: captures/ in the repository)
#   KELVARIN_SIM_TIME_SCALE how fast the simulated cameras run (default here: 0.01, a hundred times)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native

export KELVARIN_SIM_CAMERAS="${KELVARIN_SIM_CAMERAS:-KELMO}"
export KELVARIN_SIM_TIME_SCALE="${KELVARIN_SIM_TIME_SCALE:-0.01}"
captures="${KELVARIN_CAPTURE_DIR:-$PWD/captures}"

build/native/bin/kelvarin_list
build/native/bin/kelvarin_capture --exposure 2000 --gain 200 --frames 3 --png --output "$captures"
echo "FITS files and PNG previews are in $captures"
