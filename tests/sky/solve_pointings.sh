#!/usr/bin/env bash
# Frames of the simulated cameras at several pointings, solved offline by astrometry.net's
# solve-field with Debian's Tycho-2 index files: the solved centre lies on the pointing, the pixel
# scale is the optics' and north is up, east left.
# Needs CAPTURE (kelvarin_capture) and KELVARIN_BIN (folder of the libraries) in the environment;
# arguments choose the cases by camera (default: all).
set -euo pipefail

SOLVE_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kelvarin-solve.XXXXXX")
trap 'rm -rf "$SOLVE_DIR"' EXIT
work=$SOLVE_DIR
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/plate_solve.sh"

# check_solution WHAT RA DEC PIXEL_UM: the last solution against the pointing and the optics.
check_solution() {
    local what=$1 ra=$2 dec=$3 scale
    scale=$(scale_of "$4")
    # Angular distance from the solved centre to the pointing, arcseconds.
    local offset
    offset=$(separation "$(info ra_center)" "$(info dec_center)" "$ra" "$dec")
    awk -v o="$offset" 'BEGIN { exit !(o <= 3) }' || fail "$what: solved centre $(info ra_center), $(info dec_center) is $offset\" from the pointing"
    local solved
    solved=$(info pixscale)
    awk -v s="$solved" -v e="$scale" 'BEGIN { d = s / e - 1; if (d < 0) d = -d; exit !(d <= 0.005) }' ||
        fail "$what: pixel scale $solved\", the optics give $scale\""
    # Rows top first in the file, so FITS y grows to the south: CD1_1 < 0 (east left), CD2_2 < 0
    # (north up) and no rotation beyond 0.1 degree.
    awk -v a="$(info cd11)" -v b="$(info cd12)" -v c="$(info cd21)" -v d="$(info cd22)" 'BEGIN {
        t = 0.00175 * (a < 0 ? -a : a)
        exit !(a < 0 && d < 0 && b < t && b > -t && c < t && c > -t) }' ||
        fail "$what: not north up, east left (CD $(info cd11) $(info cd12) $(info cd21) $(info cd22))"
    echo "$what: centre $(info ra_center), $(info dec_center) ($offset\" off), $solved\"/pixel, north up"
}

# camera token, model, pixel size (um), exposure (ms), gain; then the pointings.
cameras="
KELMO          KELMO    5.4  1000 0
ARDEN:6:colour ARDEN-53 3.75 4000 300
BALOR          BALOR    5.2  1000 100
"
# near the north pole, on the equator, across RA 0h (and the celestial south)
pointings="40,88.5 120,0 359.6,-30"

export LD_LIBRARY_PATH="$KELVARIN_BIN${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export KELVARIN_SIM_TIME_SCALE=0.01
while read -r token model pixel exposure gain; do
    [ -n "$token" ] || continue
    if [ $# -gt 0 ] && [[ " $* " != *" $token "* ]]; then continue; fi
    for pointing in $pointings; do
        ra=${pointing%,*} dec=${pointing#*,}
        out="$work/$model-$ra"
        KELVARIN_SIM_CAMERAS="$token" "$CAPTURE" --pointing "$pointing" --exposure "$exposure" --gain "$gain" \
            --output "$out" > "$work/capture.log" 2>&1 || { cat "$work/capture.log" >&2; fail "$model capture at $pointing"; }
        solve "$out/${model}_0001.fits" "$ra" "$dec" "$pixel" || fail "$model at $pointing did not solve"
        check_solution "$model at $pointing" "$ra" "$dec" "$pixel"
    done
done <<< "$cameras"
echo PASS
