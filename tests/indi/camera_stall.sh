#!/usr/bin/env bash
# A camera that stops answering during an exposure: CCD_EXPOSURE ends in Alert with a message, the
# driver keeps serving, and the next exposure works once the camera answers again.
source "$(dirname "$0")/indi_session.sh"

# The driver runs with the stall switch preloaded: the file's presence stalls the cameras.
stall_file="$SESSION_DIR/stalled"
cat > "$SESSION_DIR/indi_kelvarin_ccd" <<WRAPPER
#!/bin/sh
export KELVARIN_TEST_STALL_FILE="$stall_file"
export LD_PRELOAD="$STALL_SWITCH"
export ASAN_OPTIONS="\${ASAN_OPTIONS:+\$ASAN_OPTIONS:}verify_asan_link_order=0"
exec "$DRIVER"
WRAPPER
chmod +x "$SESSION_DIR/indi_kelvarin_ccd"
DRIVER="$SESSION_DIR/indi_kelvarin_ccd"

start_session "ARDEN:1 ESKAR"
watch_messages
# code  message when stalled (ARDEN waits for a frame, ESKAR's transfer fails)
cases="
52 timed out: the camera stopped answering
0  came short: the camera delivered less than a whole frame
"
while read -r code message; do
    [ -n "$code" ] || continue
    connect_camera "$code"
    expose 0.1 healthy.fits
    touch "$stall_file"
    sleep 0.1
    setp "CCD_EXPOSURE.CCD_EXPOSURE_VALUE=0.1"
    # While the frame call waits for the camera, the driver still answers.
    expect_eq "$(getp CCD_INFO.CCD_MAX_X)" "$( [ "$code" = 0 ] && echo 1024 || echo 1280)" "type $code answers while stalled"
    wait_until '"CCD_EXPOSURE._STATE"==3' 15
    expect_message "Exposure failed: $message"
    rm -f "$stall_file"
    sleep 0.1
    expose 0.1 recovered.fits
    expect_ge "$(fact "$(facts recovered.fits)" NAXIS1)" 1 "type $code frame after the stall"
    disconnect_camera
done <<< "$cases"
echo PASS
