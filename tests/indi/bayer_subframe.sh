#!/usr/bin/env bash
# The colour mosaic follows the image on every colour model: CCD_CFA and BAYERPAT shift with the
# sub-frame's corner, so that the red reference star decodes red wherever the sub-frame starts;
# binned pixels are sums of the filters and carry no pattern. The colour balance is the neutral one
# the cameras open with.
source "$(dirname "$0")/indi_session.sh"
# A soft night (10" seeing): the star spreads over enough sites of each filter for its colour to show.
export KELVARIN_SIM_SEEING=10

# A pattern at the frame's corner, shifted by one column swaps its columns, by one row its rows:
# GRBG -> RGGB (x + 1), BGGR (y + 1), GBRG (both); GBRG -> BGGR, RGGB, GRBG.
# The reference star sits at the frame's centre; the sub-frames are 200 x 200 around it.
# The star's colour is decoded where its image is sharp enough for it (CIRMA's few pixels a star
# are not: only the patterns are checked there), and bright enough over the 8-bit noise: ARDEN-52's
# 50 ms put its peak near 170 of 255 (in 20 ms red won over green in only half the nights).
# cameras          code gain seconds star_x star_y  pattern at (0,0), (+1,0), (0,+1), (+1,+1)  binning colour
cases="
ARDEN:6:colour     53   0    0.5  640 480  GRBG RGGB BGGR GBRG  2 yes
ARDEN:1:colour     52   0    0.05 640 512  GRBG RGGB BGGR GBRG  2 yes
HALVIX,CIRMA       110  100  0.2  640 512  GBRG BGGR RGGB GRBG  - yes
HALVIX,CIRMA       1    0    0.2  320 240  GBRG BGGR RGGB GRBG  2 no
"
cameras=""
while read -r group code gain seconds star_x star_y even odd_x odd_y odd_both binning colour; do
    [ -n "$group" ] || continue
    if [ "$group" != "$cameras" ]; then
        cameras=$group
        if [ -z "$SERVER_PID" ]; then start_session "$cameras"; else switch_cameras "$cameras"; fi
    fi
    connect_camera "$code"
    setp "CCD_GAIN.GAIN=$gain"
    wait_until '"CCD_GAIN._STATE"==1' 5
    x0=$((star_x - 100)) y0=$((star_y - 100))
    # x   y   binning pattern
    frames="
0           0           1 $even
$x0         $y0         1 $even
$((x0 + 1)) $y0         1 $odd_x
$x0         $((y0 + 1)) 1 $odd_y
$((x0 + 1)) $((y0 + 1)) 1 $odd_both
"
    [ "$binning" = - ] || frames+="$x0 $y0 $binning -"
    while read -r x y bin pattern; do
        [ -n "$x" ] || continue
        if [ "$binning" != - ]; then  # HALVIX does not bin
            setp "CCD_BINNING.HOR_BIN=$bin;VER_BIN=$bin"
            wait_until "\"CCD_BINNING.HOR_BIN\"==$bin" 5
        fi
        if [ "$x" = 0 ]; then
            width=$((2 * star_x)) height=$((2 * star_y))
        else
            width=200 height=200
        fi
        setp "CCD_FRAME.X=$x;Y=$y;WIDTH=$width;HEIGHT=$height"
        wait_until "\"CCD_FRAME.X\"==$x && \"CCD_FRAME.Y\"==$y && \"CCD_FRAME._STATE\"==1" 5
        expose "$seconds" frame.fits
        f=$(facts frame.fits BAYERPAT)
        what="type $code sub-frame at ($x, $y), binning $bin"
        if [ "$pattern" = - ]; then
            grep -q "^BAYERPAT missing" <<< "$f" || fail "$what: BAYERPAT in a binned frame: $f"
            expect_eq "$(getp CCD_CFA.CFA_TYPE)" "" "$what: CCD_CFA"
            continue
        fi
        expect_eq "$(getp CCD_CFA.CFA_TYPE)" "$pattern" "$what: CCD_CFA"
        expect_eq "$(fact "$f" BAYERPAT)" "$pattern" "$what: BAYERPAT"
        [ "$colour" = no ] || expect_eq "$(fact "$f" COLOUR)" R "$what: colour of the reference star"
    done <<< "$frames"
    [ "$binning" = - ] || setp "CCD_BINNING.HOR_BIN=1;VER_BIN=1"
    disconnect_camera
done <<< "$cases"
echo PASS
