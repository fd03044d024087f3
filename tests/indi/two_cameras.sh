#!/usr/bin/env bash
# Two cameras at once: two driver instances in one indiserver, started through its FIFO with names
# of their own, each choosing its camera before connecting; both expose at once and each image comes
# from its own model.
source "$(dirname "$0")/indi_session.sh"

mkfifo "$SESSION_DIR/fifo"
SERVER_FIFO="$SESSION_DIR/fifo"
FIFO_COMMANDS=("start $DRIVER -n \"Main\"" "start $DRIVER -n \"Guide\"")
SERVER_READY="Guide.CONNECTION.CONNECT"
start_session "KELMO ARDEN:1" -f "$SERVER_FIFO"
DEVICE=Main
wait_until '"CONNECTION.CONNECT"==0' 10
connect_camera 385
DEVICE=Guide
connect_camera 52

# device  model     width height (100 s exposures, 1 s here)
cases="
Main  KELMO    3328 2030
Guide ARDEN-52 1280 1024
"
while read -r device model width height; do [ -n "$device" ] && watch_image "$device"; done <<< "$cases"
indi_setprop -h 127.0.0.1 -p "$PORT" "Main.CCD_EXPOSURE.CCD_EXPOSURE_VALUE=100" "Guide.CCD_EXPOSURE.CCD_EXPOSURE_VALUE=100"
# Both Busy in one look at the two devices: each exposes while the other does.
indi_eval -h 127.0.0.1 -p "$PORT" -t 5 -w '"Main.CCD_EXPOSURE._STATE"==2 && "Guide.CCD_EXPOSURE._STATE"==2' \
    > /dev/null 2>&1 || fail "the two cameras did not expose at once"
while read -r device model width height; do
    [ -n "$device" ] || continue
    receive_image "$device.fits" "$device" 20
    f=$(facts "$device.fits" INSTRUME EXPTIME)
    expect_eq "$(fact "$f" INSTRUME)" "$model" "$device camera model"
    expect_eq "$(fact "$f" NAXIS1)x$(fact "$f" NAXIS2)" "${width}x$height" "$device image size"
    expect_near "$(fact "$f" EXPTIME)" 100 0.001 "$device exposure time"
    expect_ge "$(fact "$f" STARS)" 10 "$device stars"
done <<< "$cases"
echo PASS
