#!/usr/bin/env bash
# An exposure ends in a FITS image with the keywords stacking software reads and stars in it.
source "$(dirname "$0")/indi_session.sh"

start_session "ARDEN:6:colour CIRMA ESKAR KELMO"
watch_messages
keys="EXPTIME CCD-TEMP XBINNING YBINNING PIXSIZE1 PIXSIZE2 XPIXSZ YPIXSZ GAIN OFFSET INSTRUME DATE-OBS IMAGETYP BAYERPAT"

# code  seconds gain width height bitpix instrument pixel bayer  temperature
cases="
53   1.0   500  1280 960  8  ARDEN-53 3.75 GRBG no
1    1.0   500  640  480  8  CIRMA   5.6  GBRG no
385  0.2   0    3328 2030 16 KELMO   5.4  -    yes
"
while read -r code seconds gain width height bitpix instrument pixel bayer temperature; do
    [ -n "$code" ] || continue
    connect_camera "$code"
    setp "CCD_GAIN.GAIN=$gain"
    wait_until '"CCD_GAIN._STATE"==1' 5
    expose "$seconds" "frame_$code.fits"
    f=$(facts "frame_$code.fits" $keys)
    expect_eq "$(fact "$f" NAXIS1)x$(fact "$f" NAXIS2)" "${width}x$height" "type $code image size"
    expect_eq "$(fact "$f" BITPIX)" "$bitpix" "type $code BITPIX"
    expect_near "$(fact "$f" EXPTIME)" "$seconds" 0.0001 "type $code EXPTIME"
    expect_eq "$(fact "$f" INSTRUME)" "$instrument" "type $code INSTRUME"
    expect_eq "$(fact "$f" IMAGETYP)" "Light Frame" "type $code IMAGETYP"
    for key in XBINNING YBINNING; do expect_eq "$(fact "$f" $key)" 1 "type $code $key"; done
    for key in PIXSIZE1 PIXSIZE2 XPIXSZ YPIXSZ; do expect_near "$(fact "$f" $key)" "$pixel" 0.001 "type $code $key"; done
    expect_near "$(fact "$f" GAIN)" "$gain" 0 "type $code GAIN"
    [[ "$(fact "$f" DATE-OBS)" =~ ^20[0-9][0-9]-[0-1][0-9]-[0-3][0-9]T ]] || fail "type $code DATE-OBS: $f"
    if [ "$bayer" = - ]; then
        grep -q "^BAYERPAT missing" <<< "$f" || fail "type $code has a BAYERPAT: $f"
    else
        expect_eq "$(fact "$f" BAYERPAT)" "$bayer" "type $code BAYERPAT"
    fi
    if [ "$temperature" = yes ]; then
        expect_near "$(fact "$f" CCD-TEMP)" 20 1 "type $code CCD-TEMP (cooler off)"
    else
        grep -q "^CCD-TEMP missing" <<< "$f" || fail "type $code has a CCD-TEMP: $f"
    fi
    expect_ge "$(fact "$f" STARS)" 10 "type $code stars in the field"
    # The bright reference star sits at the centre of every image.
    read -r x y <<< "$(fact "$f" BRIGHTEST)"
    expect_near "$x" $((width / 2)) 3 "type $code reference star x"
    expect_near "$y" $((height / 2)) 3 "type $code reference star y"
    disconnect_camera
done <<< "$cases"

# Gain, offset and frame type reach the header; the legacy CCD switches to 16 bits and back.
connect_camera 385
setp "CCD_GAIN.GAIN=400" "CCD_OFFSET.OFFSET=12" "CCD_FRAME_TYPE.FRAME_DARK=On"
wait_until '"CCD_GAIN._STATE"==1 && "CCD_OFFSET._STATE"==1' 5
expose 0.1 dark.fits
f=$(facts dark.fits GAIN OFFSET IMAGETYP)
expect_near "$(fact "$f" GAIN)" 400 0 "GAIN after setting it"
expect_near "$(fact "$f" OFFSET)" 12 0 "OFFSET after setting it"
expect_eq "$(fact "$f" IMAGETYP)" "Dark Frame" "IMAGETYP of a dark"
grep -q "sendRegisterVORNCCDOld" journal.txt || fail "the KELMO register block was not sent"
disconnect_camera

connect_camera 0
setp "CCD_GAIN.GAIN=500"
for bits in 16 8; do
    setp "CCD_CAPTURE_FORMAT.RAW$bits=On"
    wait_until "\"CCD_CAPTURE_FORMAT.RAW$bits\"==1 && \"CCD_CAPTURE_FORMAT._STATE\"==1" 5
    expect_eq "$(getp CCD_INFO.CCD_BITSPERPIXEL)" "$bits" "ESKAR depth reported at $bits bits"
    expose 1 "eskar_$bits.fits"
    f=$(facts "eskar_$bits.fits")
    expect_eq "$(fact "$f" BITPIX)" "$bits" "ESKAR at $bits bits"
    expect_eq "$(fact "$f" NAXIS1)x$(fact "$f" NAXIS2)" 1024x768 "ESKAR image size at $bits bits"
    # The 8-bit readout's noise of an ADU hides the fainter stars.
    expect_ge "$(fact "$f" STARS)" "$([ "$bits" = 8 ] && echo 5 || echo 10)" "ESKAR stars at $bits bits"
done
expect_eq "$(getp CCD_INFO.CCD_BITSPERPIXEL)" 8 "ESKAR depth reported"
disconnect_camera

# ARDEN-53 (sub-type 6) at 16 bits: the samples reach the image in host order, so the sky and the stars
# look as at 8 bits.
connect_camera 53
setp "CCD_GAIN.GAIN=500" "CCD_CAPTURE_FORMAT.RAW16=On"
wait_until '"CCD_GAIN._STATE"==1 && "CCD_CAPTURE_FORMAT.RAW16"==1' 5
expect_eq "$(getp CCD_INFO.CCD_BITSPERPIXEL)" 16 "ARDEN-53 depth reported"
expose 1 arden_16.fits
f=$(facts arden_16.fits BAYERPAT)
expect_eq "$(fact "$f" BITPIX)" 16 "ARDEN-53 at 16 bits"
expect_eq "$(fact "$f" BAYERPAT)" GRBG "ARDEN-53 mosaic at 16 bits"
expect_ge "$(fact "$f" STARS)" 10 "ARDEN-53 stars at 16 bits"
read -r x y <<< "$(fact "$f" BRIGHTEST)"
expect_near "$x" 640 3 "ARDEN-53 reference star x at 16 bits"
expect_near "$y" 480 3 "ARDEN-53 reference star y at 16 bits"
echo PASS
