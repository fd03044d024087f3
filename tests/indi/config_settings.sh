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
echo PASS
