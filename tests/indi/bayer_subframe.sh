#!/usr/bin/env bash
# The colour mosaic follows the image: CCD_CFA and BAYERPAT shift with the sub-frame's corner, so
# that the red reference star decodes red wherever the sub-frame starts; binned pixels are sums of
# the filters and carry no pattern.
source "$(dirname "$0")/indi_session.sh"

start_session "ARDEN:6:colour"
connect_camera 53
# A neutral colour balance (the balance is 0 after opening, which leaves red and blue dark).
setp "CCD_GAIN.GAIN=0" "CCD_CONTROLS.WB_R=100;WB_G=100;WB_B=100"
wait_until '"CCD_CONTROLS._STATE"==1' 5
# The mosaic starts G R / B G at the sensor's first pixel; the star sits at (640, 480).
# x   y   binning pattern
cases="
0   0   1 GRBG
540 380 1 GRBG
541 380 1 RGGB
540 381 1 BGGR
541 381 1 GBRG
540 380 2 -
"
while read -r x y binning pattern; do
    [ -n "$x" ] || continue
    setp "CCD_BINNING.HOR_BIN=$binning;VER_BIN=$binning"
    wait_until "\"CCD_BINNING.HOR_BIN\"==$binning" 5
    if [ "$x" = 0 ]; then width=1280 height=960; else width=200 height=200; fi
    setp "CCD_FRAME.X=$x;Y=$y;WIDTH=$width;HEIGHT=$height"
    wait_until "\"CCD_FRAME.X\"==$x && \"CCD_FRAME.Y\"==$y && \"CCD_FRAME._STATE\"==1" 5
    expose 0.5 frame.fits
    f=$(facts frame.fits BAYERPAT)
    what="sub-frame at ($x, $y), binning $binning"
    if [ "$pattern" = - ]; then
        printf '%s\n' "$f" | grep -q "^BAYERPAT missing" || fail "$what: BAYERPAT in a binned frame: $f"
        continue
    fi
    expect_eq "$(getp CCD_CFA.CFA_TYPE)" "$pattern" "$what: CCD_CFA"
    expect_eq "$(fact "$f" BAYERPAT)" "$pattern" "$what: BAYERPAT"
    expect_eq "$(fact "$f" COLOUR)" R "$what: colour of the reference star"
done <<< "$cases"
echo PASS
