#!/usr/bin/env bash
# Video streaming on the CMOS cameras: one live start, frames in a row, one stop.
source "$(dirname "$0")/indi_session.sh"

start_session "ARDEN:1 KELMO"
connect_camera 52
: > journal.txt
log="$SESSION_DIR/stream.log"
(cd "$SESSION_DIR" && exec indi_getprop -h 127.0.0.1 -p "$PORT" -t 0 -m -v "$DEVICE.CCD1.CCD1" 2> "$log") &
BACKGROUND_PIDS+=($!)
for _ in $(seq 50); do grep -q "enableBLOB" "$log" 2>/dev/null && break; sleep 0.1; done

setp "CCD_VIDEO_STREAM.STREAM_ON=On"
wait_until '"CCD_VIDEO_STREAM._STATE"==2' 5
for _ in $(seq 100); do [ "$(grep -c '^Wrote .*\.stream' "$log")" -ge 5 ] && break; sleep 0.1; done
expect_ge "$(grep -c '^Wrote .*\.stream' "$log")" 5 "stream frames received"
# Each frame is the whole 1280 x 1024 8-bit image, rows without padding.
expect_eq "$(sed -n 's/.*reports uncompressed size as //p' "$log" | sort -u)" 1310720 "stream frame size"
setp "CCD_VIDEO_STREAM.STREAM_OFF=On"
wait_until '"CCD_VIDEO_STREAM._STATE"==0' 5
# The camera thread stops the camera once the frame it reads is done.
for _ in $(seq 50); do [[ "$(tail -n 1 journal.txt)" == LumoDbgStopLive* ]] && break; sleep 0.1; done
expect_eq "$(grep -c '^LumoDbgBeginLive' journal.txt)" 1 "live starts while streaming"
expect_ge "$(grep -c '^LumoDbgGetRawData' journal.txt)" 5 "frames read while streaming"
expect_eq "$(tail -n 1 journal.txt | grep -c '^LumoDbgStopLive')" 1 "live stopped last"

# The camera takes exposures again after the stream.
expose 0.1 after.fits
expect_eq "$(fact "$(facts after.fits)" NAXIS1)" 1280 "exposure after streaming"
disconnect_camera

# The cooled CCDs do not stream.
connect_camera 385
indi_getprop -h 127.0.0.1 -p "$PORT" -t 1 "$DEVICE.CCD_VIDEO_STREAM.*" > /dev/null 2>&1 && fail "KELMO offers a video stream"
echo PASS
