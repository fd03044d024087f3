#!/usr/bin/env bash
# A sub-frame and binning change the image size, and the image shows the same sky.
source "$(dirname "$0")/indi_session.sh"

start_session "BALOR"
connect_camera
setp "CCD_GAIN.GAIN=500"

# x y width height binning -> image size. The brightest star, found at (sx, sy) in the whole frame
# (near the sensor's centre), lands at ((sx - x) / binning, (sy - y) / binning).
cases="
0   0   1280 1024 1 1280 1024
540 462 200  100  1 200  100
0   0   1280 1024 2 640  512
440 312 400  400  2 200  200
"
sx=""
while read -r x y width height binning image_width image_height; do
    [ -n "$x" ] || continue
    setp "CCD_BINNING.HOR_BIN=$binning;VER_BIN=$binning"
    wait_until "\"CCD_BINNING.HOR_BIN\"==$binning && \"CCD_BINNING._STATE\"==1" 5
    setp "CCD_FRAME.X=$x;Y=$y;WIDTH=$width;HEIGHT=$height"
    wait_until "\"CCD_FRAME.WIDTH\"==$width && \"CCD_FRAME._STATE\"==1" 5
    expose 1 frame.fits
    f=$(facts frame.fits XBINNING YBINNING XPIXSZ YPIXSZ)
    what="frame $width x $height at $x, $y, binning $binning"
    expect_eq "$(fact "$f" NAXIS1)x$(fact "$f" NAXIS2)" "${image_width}x$image_height" "$what: image size"
    expect_eq "$(fact "$f" XBINNING)x$(fact "$f" YBINNING)" "${binning}x$binning" "$what: binning keywords"
    for key in XPIXSZ YPIXSZ; do expect_near "$(fact "$f" $key)" "$(awk -v b="$binning" 'BEGIN { print 5.2 * b }')" 0.001 "$what: $key"; done
    read -r bx by <<< "$(fact "$f" BRIGHTEST)"
    if [ -z "$sx" ]; then
        sx=$bx sy=$by
        expect_near "$sx" 640 5 "reference star x"
        expect_near "$sy" 512 5 "reference star y"
        continue
    fi
    expect_near "$bx" "$(awk -v s="$sx" -v o="$x" -v b="$binning" 'BEGIN { print (s - o) / b }')" 1 "$what: star x"
    expect_near "$by" "$(awk -v s="$sy" -v o="$y" -v b="$binning" 'BEGIN { print (s - o) / b }')" 1 "$what: star y"
done <<< "$cases"
echo PASS
