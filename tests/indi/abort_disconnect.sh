#!/usr/bin/env bash
# Abort and disconnect are answered at once during a long exposure. BALOR's exposure is ended, so
# the next one comes in its own time; the families whose frame call runs to its end say that the
# camera is still busy, with the time left, and take the next exposure after it.
source "$(dirname "$0")/indi_session.sh"

start_session "BALOR ARDEN:1 KELMO"
watch_messages
now() { date +%s.%N; }
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }

# A 400 s exposure takes 4 s here (the cameras run 100 times faster than real time).
# code  ended  what the driver says on abort
cases="
51  yes  the camera ended its exposure
52  no   the ARDEN-52 cannot end a running exposure
385 no   the KELMO cannot end a running exposure
"
while read -r code ended message; do
    [ -n "$code" ] || continue
    connect_camera "$code"
    watch_image
    setp "CCD_EXPOSURE.CCD_EXPOSURE_VALUE=400"
    sleep 0.5
    start=$(now)
    setp "CCD_ABORT_EXPOSURE.ABORT=On"
    wait_until '"CCD_ABORT_EXPOSURE._STATE"==1 && "CCD_EXPOSURE._STATE"==0' 2
    expect_message "Exposure aborted: $message"
    setp "CCD_EXPOSURE.CCD_EXPOSURE_VALUE=0.5"
    if [ "$ended" = yes ]; then
        # The 0.5 s exposure (5 ms here) arrives well before the aborted one would have ended.
        receive_image short.fits "$DEVICE" 10
        awk -v t="$(seconds_since "$start")" 'BEGIN { exit !(t < 2.5) }' ||
            fail "type $code: the exposure after an abort took $(seconds_since "$start") s"
    else
        sleep 0.3
        expect_eq "$(state CCD_EXPOSURE)" Busy "type $code exposure waiting for the camera"
        expect_ge "$(getp CCD_EXPOSURE.CCD_EXPOSURE_VALUE)" 300 "type $code time left, the aborted exposure's included"
        expect_message "still busy with the aborted exposure (about [0-9]* s left)"
        receive_image short.fits "$DEVICE" 10
    fi
    wait_until '"CCD_EXPOSURE._STATE"==1' 5
    expect_near "$(fact "$(facts short.fits EXPTIME)" EXPTIME)" 0.5 0.000001 "type $code exposure after the abort"
    kill "$WATCHER" 2>/dev/null || true

    # Disconnect during an exposure: answered at once, and the driver keeps answering.
    setp "CCD_EXPOSURE.CCD_EXPOSURE_VALUE=400"
    sleep 0.5
    start=$(now)
    setp "CONNECTION.DISCONNECT=On"
    wait_until '"CONNECTION.DISCONNECT"==1 && "CONNECTION._STATE"==0' 2
    expect_eq "$(getp CAMERA_MODEL.TYPE_$code)" On "type $code chosen camera after disconnecting"
    awk -v t="$(seconds_since "$start")" 'BEGIN { exit !(t < 2) }' || fail "type $code: disconnect took $(seconds_since "$start") s"
    if [ "$ended" = no ]; then
        # Connecting again waits for the camera: refused with a message until its exposure is done.
        setp "CONNECTION.CONNECT=On"
        wait_until '"CONNECTION._STATE"==3' 2
        expect_message "still finishing its last exposure"
        # Once the camera is done, connecting works again.
        for _ in $(seq 30); do
            setp "CONNECTION.CONNECT=On"
            indi_eval -h 127.0.0.1 -p "$PORT" -t 1 -w "\"$DEVICE.CONNECTION._STATE\"==1" > /dev/null 2>&1 && break
        done
        wait_until '"CONNECTION.CONNECT"==1 && "CONNECTION._STATE"==1' 1
        disconnect_camera
    fi
done <<< "$cases"
# Each camera still works after all of it.
connect_camera 385
expose 0.1 after.fits
expect_eq "$(fact "$(facts after.fits)" NAXIS1)" 3328 "KELMO frame after the disconnects"
echo PASS
