#!/usr/bin/env bash
# The remaining time counts down while the camera exposes; an aborted exposure sends no image and
# the next one works.
source "$(dirname "$0")/indi_session.sh"

export KELVARIN_SIM_TIME_SCALE=1  # the camera in real time: a 3 s exposure takes 3 s
start_session "ARDEN:1"
connect_camera

setp "CCD_EXPOSURE.CCD_EXPOSURE_VALUE=3"
sleep 1
expect_eq "$(state CCD_EXPOSURE)" Busy "exposure running"
left=$(getp CCD_EXPOSURE.CCD_EXPOSURE_VALUE)
awk -v l="$left" 'BEGIN { exit !(l > 1.2 && l < 2.6) }' || fail "time left after 1 s of 3: $left"
wait_until '"CCD_EXPOSURE.CCD_EXPOSURE_VALUE" < 1.6' 5
wait_until '"CCD_EXPOSURE._STATE"==1' 5

# Abort half-way: the exposure property goes Idle and no image follows.
log="$SESSION_DIR/abort.log"
(cd "$SESSION_DIR" && exec indi_getprop -h 127.0.0.1 -p "$PORT" -t 0 -m -v "$DEVICE.CCD1.CCD1" 2> "$log") &
BACKGROUND_PIDS+=($!)
for _ in $(seq 50); do grep -q "enableBLOB" "$log" 2>/dev/null && break; sleep 0.1; done
setp "CCD_EXPOSURE.CCD_EXPOSURE_VALUE=2"
sleep 0.5
setp "CCD_ABORT_EXPOSURE.ABORT=On"
wait_until '"CCD_EXPOSURE._STATE"==0' 3
wait_until '"CCD_ABORT_EXPOSURE._STATE"==1' 3
sleep 2.5
grep -q "^Wrote" "$log" && fail "an aborted exposure sent an image"

expose 0.2 after.fits
expect_near "$(fact "$(facts after.fits EXPTIME)" EXPTIME)" 0.2 0.000001 "exposure after an abort"
echo PASS
