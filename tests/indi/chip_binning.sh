#!/usr/bin/env bash
# The cooled CCDs' on-chip binned modes through CCD_BINNING: each image is cut from the frame the
# mode delivers, never stretched, with the binned pixel size in the header and the reference star at
# the mode's centre. The image is the sensor divided by the binning, within the mode's frame:
# KELMO's 832 x 508 mode gives 832 x 507 (2030 / 4), NESTO's 712 x 560 mode all of its 712 columns.
source "$(dirname "$0")/indi_session.sh"

start_session "NESTO KELMO LORVA"
watch_messages
# code binning width height pixel size (the model's times the binning) star x y
cases="
694 1 3072 2240 4.54  1536 1120
694 2 1536 1120 9.08  768  560
694 4 712  560  18.16 356  280
390 2 1792 1287 12.0  896  643
390 3 1194 858  18.0  598  429
385 2 1664 1015 10.8  832  507
385 4 832  507  21.6  416  254
385 1 3328 2030 5.4   1664 1015
"
open_code=""
while read -r code binning width height pixel star_x star_y; do
    [ -n "$code" ] || continue
    if [ "$code" != "$open_code" ]; then
        [ -n "$open_code" ] && disconnect_camera
        connect_camera "$code"
        open_code=$code
    fi
    setp "CCD_BINNING.HOR_BIN=$binning;VER_BIN=$binning"
    wait_until "\"CCD_BINNING.HOR_BIN\"==$binning && \"CCD_BINNING._STATE\"==1" 5
    expose 0.1 frame.fits
    f=$(facts frame.fits XBINNING YBINNING XPIXSZ YPIXSZ)
    what="type $code binned $binning x $binning"
    expect_eq "$(fact "$f" NAXIS1)x$(fact "$f" NAXIS2)" "${width}x$height" "$what: image size"
    expect_eq "$(fact "$f" XBINNING)x$(fact "$f" YBINNING)" "${binning}x$binning" "$what: binning keywords"
    for key in XPIXSZ YPIXSZ; do expect_near "$(fact "$f" $key)" "$pixel" 0.001 "$what: $key"; done
    expect_ge "$(fact "$f" STARS)" 5 "$what: stars"
    read -r x y <<< "$(fact "$f" BRIGHTEST)"
    expect_near "$x" "$star_x" 3 "$what: reference star x"
    expect_near "$y" "$star_y" 3 "$what: reference star y"
done <<< "$cases"

# Back at 1 x 1 the whole sensor again.
expect_eq "$(getp CCD_FRAME.WIDTH)x$(getp CCD_FRAME.HEIGHT)" 3328x2030 "KELMO frame unbinned again"

# A binning the model has no mode for is refused, naming those it has.
indi_setprop -h 127.0.0.1 -p "$PORT" -n "$DEVICE.CCD_BINNING.HOR_BIN=3;VER_BIN=3" || true
wait_until '"CCD_BINNING._STATE"==3' 5
expect_message "Binning 3 x 3 is not available: 1 x 1, 2 x 2 (on-chip), 4 x 4 (on-chip)."
echo PASS
