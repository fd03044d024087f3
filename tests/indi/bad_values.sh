#!/usr/bin/env bash
# Values the camera cannot take are refused with an Alert and a message; the driver goes on.
source "$(dirname "$0")/indi_session.sh"

start_session "ARDEN:1 ESKAR"
connect_camera
watch_messages

# setting (sent as is, the type given)                   property        message
cases="
-n|CCD_EXPOSURE.CCD_EXPOSURE_VALUE=-1                   |CCD_EXPOSURE   |out of bounds
-n|CCD_FRAME.X=1200;Y=0;WIDTH=200;HEIGHT=100            |CCD_FRAME      |outside the 1280 x 1024 sensor
-n|CCD_FRAME.X=0;Y=1000;WIDTH=1280;HEIGHT=100           |CCD_FRAME      |outside the 1280 x 1024 sensor
-n|CCD_FRAME.X=-4;Y=0;WIDTH=100;HEIGHT=100              |CCD_FRAME      |Invalid frame requested (-4,0)
-n|CCD_BINNING.HOR_BIN=3;VER_BIN=3                      |CCD_BINNING    |Binning 3 x 3 is not available
-n|CCD_BINNING.HOR_BIN=2;VER_BIN=1                      |CCD_BINNING    |Binning 2 x 1 is not available
-n|CCD_CONTROLS.NO_SUCH_CONTROL=3                       |CCD_CONTROLS   |NO_SUCH_CONTROL = 3 refused: is not a control
-n|CCD_GAIN.GAIN=1001                                   |CCD_GAIN       |GAIN = 1001 refused: is out of range
-n|CCD_CONTROLS.USB_TRAFFIC=-1                          |CCD_CONTROLS   |USB_TRAFFIC = -1 refused: is out of range
-n|CCD_CONTROLS.USB_TRAFFIC=10;ROW_NOISE=7              |CCD_CONTROLS   |ROW_NOISE = 7 refused
"
while IFS='|' read -r type setting property message; do
    [ -n "$type" ] || continue
    setting=${setting%% *} property=${property%% *}
    indi_setprop -h 127.0.0.1 -p "$PORT" "$type" "$DEVICE.$setting" || true
    wait_until "\"$property._STATE\"==3" 5
    expect_message "$message"
done <<< "$cases"

# Nothing of the refused requests was applied: a refused pair leaves the traffic as it was.
expect_eq "$(getp CCD_GAIN.GAIN)" 0 "gain after a refused request"
expect_eq "$(getp CCD_CONTROLS.USB_TRAFFIC)" 0 "USB traffic after a refused pair"
expect_eq "$(getp CCD_FRAME.X),$(getp CCD_FRAME.WIDTH)" "0,1280" "frame after refused sub-frames"
expect_eq "$(getp CCD_BINNING.HOR_BIN)" 1 "binning after refused requests"

# The driver still works: a good value is taken and a frame comes.
setp "CCD_GAIN.GAIN=300"
wait_until '"CCD_GAIN._STATE"==1 && "CCD_GAIN.GAIN"==300' 5
expose 0.1 frame.fits
expect_eq "$(fact "$(facts frame.fits)" NAXIS1)" 1280 "frame after the refusals"

# The bit depth of the models that switch is 8 or 16, nothing between.
disconnect_camera
connect_camera 0
indi_setprop -h 127.0.0.1 -p "$PORT" -s "$DEVICE.CCD_CAPTURE_FORMAT.RAW12=On" || true
sleep 0.5
expect_eq "$(getp CCD_CAPTURE_FORMAT.RAW8)" On "depth format after a refused one"
expect_eq "$(getp CCD_INFO.CCD_BITSPERPIXEL)" 8 "depth after a refused one"
echo PASS
