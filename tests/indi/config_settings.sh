#!/usr/bin/env bash
# Settings come back: a model opened again gets what it had; CONFIG_SAVE stores the chosen model, gain,
# offset, the other controls, the capture format and the temperature set point, and a new server
# loads them.
source "$(dirname "$0")/indi_session.sh"

start_session "ESKAR KELMO"
connect_camera 0
setp "CCD_GAIN.GAIN=222" "CCD_CONTROLS.WB_R=40" "CCD_CAPTURE_FORMAT.RAW16=On"
wait_until '"CCD_GAIN._STATE"==1 && "CCD_CONTROLS._STATE"==1 && "CCD_CAPTURE_FORMAT.RAW16"==1' 5
disconnect_camera
connect_camera 385
disconnect_camera
connect_camera 0
expect_eq "$(getp CCD_GAIN.GAIN)" 222 "ESKAR gain after reopening"
expect_eq "$(getp CCD_CONTROLS.WB_R)" 40 "ESKAR red balance after reopening"
expect_eq "$(getp CCD_CAPTURE_FORMAT.RAW16)" On "ESKAR capture format after reopening"
expect_eq "$(getp CCD_INFO.CCD_BITSPERPIXEL)" 16 "ESKAR depth after reopening"
expose 0.1 eskar.fits
f=$(facts eskar.fits GAIN)
expect_eq "$(fact "$f" BITPIX)" 16 "ESKAR frame depth after reopening"
expect_near "$(fact "$f" GAIN)" 222 0 "ESKAR frame gain after reopening"
disconnect_camera

# Saved with the cooled CCD open and cooling, then a new server.
connect_camera 385
setp "CCD_GAIN.GAIN=321" "CCD_OFFSET.OFFSET=17" "CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE=-5"
wait_until '"CCD_GAIN._STATE"==1 && "CCD_OFFSET._STATE"==1 && "CCD_COOLER.COOLER_ON"==1' 5
setp "CONFIG_PROCESS.CONFIG_SAVE=On"
wait_until '"CONFIG_PROCESS._STATE"==1' 5
grep -q 'TYPE_385' .indi/*_config.xml || fail "the chosen model was not saved"
restart_server
# The driver loads the saved choice when the server's first client asks for its properties.
wait_until '"CAMERA_MODEL.TYPE_385"==1' 15
expect_eq "$(getp CAMERA_MODEL.TYPE_385)" On "chosen model after a restart"
expect_eq "$(getp CAMERA_MODEL.TYPE_0)" Off "first model after a restart"
setp "CONNECTION.CONNECT=On"
wait_until '"CONNECTION._STATE"==1' 10
expect_eq "$(getp CCD_INFO.CCD_MAX_X)" 3328 "the saved model opened"
wait_until '"CCD_GAIN.GAIN"==321 && "CCD_OFFSET.OFFSET"==17' 5
wait_until '"CCD_COOLER.COOLER_ON"==1 && "CCD_TEMPERATURE._STATE"==1' 30
expect_near "$(getp CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE)" -5 0.5 "the saved set point reached"
expose 0.1 kelmo.fits
f=$(facts kelmo.fits GAIN OFFSET)
expect_near "$(fact "$f" GAIN)" 321 0 "KELMO gain from the configuration"
expect_near "$(fact "$f" OFFSET)" 17 0 "KELMO offset from the configuration"
stop_server
rm -f .indi/*_config.xml

# HALVIX opens with a neutral balance inside its range (64 to 255), so a client that sends the
# whole control vector back with one value changed, as panels do, is not refused; every saved
# control, the tone curve's brightness included, comes back after a restart.
start_session HALVIX
connect_camera 110
for colour in R G B; do
    value=$(getp "CCD_CONTROLS.WB_$colour")
    awk -v v="$value" 'BEGIN { exit !(v >= 64 && v <= 255) }' || fail "HALVIX WB_$colour $value after the open"
    expect_eq "$value" "$(getp CCD_CONTROLS.WB_R)" "HALVIX balance neutral (WB_$colour equal to WB_R)"
done
setp "CCD_CONTROLS.BRIGHTNESS;WB_R;WB_G;WB_B;CONTRAST;GAMMA=12;$(getp CCD_CONTROLS.WB_R);$(getp CCD_CONTROLS.WB_G);200;$(getp CCD_CONTROLS.CONTRAST);$(getp CCD_CONTROLS.GAMMA)"
wait_until '"CCD_CONTROLS._STATE"==1 && "CCD_CONTROLS.WB_B"==200 && "CCD_CONTROLS.BRIGHTNESS"==12' 15
setp "CONFIG_PROCESS.CONFIG_SAVE=On"
wait_until '"CONFIG_PROCESS._STATE"==1' 5
restart_server
wait_until '"CAMERA_MODEL.TYPE_110"==1' 15
setp "CONNECTION.CONNECT=On"
wait_until '"CONNECTION._STATE"==1' 30
wait_until '"CCD_CONTROLS.WB_B"==200 && "CCD_CONTROLS.BRIGHTNESS"==12' 15
echo PASS
