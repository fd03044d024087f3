#!/usr/bin/env bash
# An exposure starts at the request, also on the cameras that keep streaming after a frame (the
# legacy CCDs and HALVIX): after an idle of some seconds the image takes its whole exposure to
# come, and DATE-OBS is the time of the request. The cameras run 10 times faster than real time
# here: a 10 s exposure takes 1 s.
source "$(dirname "$0")/indi_session.sh"

export KELVARIN_SIM_TIME_SCALE=0.1
start_session "ESKAR HALVIX"
now() { date +%s.%N; }
for code in 0 110; do
    connect_camera "$code"
    expose 1 first.fits
    sleep 3  # 30 s of the camera's clock: a streaming camera has frames from before the request
    watch_image
    requested=$(now)
    setp "CCD_EXPOSURE.CCD_EXPOSURE_VALUE=10"
    receive_image late.fits "$DEVICE" 20
    arrived=$(now)
    kill "$WATCHER" 2>/dev/null || true
    taken=$(awk -v a="$requested" -v b="$arrived" 'BEGIN { printf "%.2f", b - a }')
    expect_ge "$taken" 0.95 "type $code: seconds from the request to the image of a 1 s exposure"
    date_obs=$(fact "$(facts late.fits DATE-OBS)" DATE-OBS)
    started=$(date -u -d "${date_obs}Z" +%s.%N) || fail "type $code DATE-OBS $date_obs"
    expect_near "$started" "$requested" 0.3 "type $code: DATE-OBS $date_obs against the request"
    wait_until '"CCD_EXPOSURE._STATE"==1' 5
    disconnect_camera
done
echo PASS
