#!/usr/bin/env bash
# The same frame through both hosts gets the same header: an exposure through INDI and one through
# the capture tool, with the same camera and settings, carry the same values of the host layer's
# keyword set (the time, the temperature and what INDI adds of its own aside).
source "$(dirname "$0")/indi_session.sh"

start_session "HALVIX KELMO"
keys="INSTRUME IMAGETYP EXPTIME GAIN OFFSET XBINNING YBINNING XPIXSZ YPIXSZ XORGSUBF YORGSUBF BAYERPAT XBAYROFF YBAYROFF ROWORDER FOCALLEN SET-TEMP"

# code  model   exposure  binning  indi settings                      capture options
cases="
385  KELMO   0.25  2  CCD_GAIN.GAIN=300;CCD_OFFSET.OFFSET=12    --gain 300 --offset 12
110  HALVIX  0.3   1  CCD_GAIN.GAIN=200                         --gain 200
"
while read -r code model seconds binning settings options; do
    [ -n "$code" ] || continue
    connect_camera "$code"
    IFS=';' read -r -a values <<< "$settings"
    setp "${values[@]}"
    if [ "$binning" != 1 ]; then
        setp "CCD_BINNING.HOR_BIN=$binning;VER_BIN=$binning"
        wait_until "\"CCD_BINNING.HOR_BIN\"==$binning" 5
    fi
    expose "$seconds" "indi_$code.fits"
    disconnect_camera
    # shellcheck disable=SC2086
    "$CAPTURE" --model "$model" --exposure "${seconds}s" --bin "$binning" $options --output "capture_$code" >/dev/null ||
        fail "kelvarin_capture $model failed"
    from_indi=$(facts "indi_$code.fits" $keys)
    from_capture=$(facts "capture_$code/${model}_0001.fits" $keys)
    for key in $keys; do
        expect_eq "$(printf '%s\n' "$from_indi" | grep "^$key[= ]")" "$(printf '%s\n' "$from_capture" | grep "^$key[= ]")" \
            "$model $key through INDI and through the capture tool"
    done
done <<< "$cases"
echo PASS
