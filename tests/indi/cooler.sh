#!/usr/bin/env bash
# The cooled CCD's cooler: a set point switches it on and the sensor cools; off lets it warm up.
source "$(dirname "$0")/indi_session.sh"

start_session "KELMO"
connect_camera
expect_eq "$(getp CCD_COOLER.COOLER_OFF)" On "cooler off after connecting"
expect_near "$(getp CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE)" 20 0.5 "ambient temperature"

# A set point switches the cooler on; the sensor (time constant 60 s, here 100 times faster)
# settles at the set point and the property turns Ok.
setp "CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE=-5"
expect_eq "$(state CCD_TEMPERATURE)" Busy "temperature while cooling"
wait_until '"CCD_COOLER.COOLER_ON"==1' 5
wait_until '"CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE" < 15' 20
wait_until '"CCD_COOLER_POWER.CCD_COOLER_VALUE" > 10' 5
wait_until '"CCD_TEMPERATURE._STATE"==1 && abs("CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE" + 5) <= 0.5' 40
grep -q "setCB118FromInterrupt" journal.txt || fail "the cooler drive never reached the board"
# Held: every reading while Ok lies within the threshold (0.5, INDI's default) of the set point.
for _ in $(seq 20); do
    t=$(getp CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE)
    [ "$(state CCD_TEMPERATURE)" = Ok ] && { expect_near "$t" -5 0.5 "temperature while Ok"; }
    sleep 0.1
done

# A reconnect resumes the set point: the cooler is on and regulating (its power follows the
# sensor, which warmed while the camera was closed), CCD_TEMPERATURE Busy until held again.
disconnect_camera
sleep 0.5  # 50 s of the camera's clock: the sensor warms towards 20 degrees
connect_camera
expect_eq "$(getp CCD_COOLER.COOLER_ON)" On "cooler after reconnecting"
wait_until '"CCD_TEMPERATURE._STATE"==2 && "CCD_COOLER_POWER.CCD_COOLER_VALUE" > 0' 3
wait_until '"CCD_TEMPERATURE._STATE"==1 && abs("CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE" + 5) <= 0.5' 40
tail -n 50 journal.txt | grep 'setCB118FromInterrupt("KELMO-0", [1-9]' > /dev/null || fail "no drive after reconnecting"

# A frame taken now carries the cold sensor's temperature.
expose 0.1 cold.fits
expect_near "$(fact "$(facts cold.fits CCD-TEMP)" CCD-TEMP)" -5 1 "CCD-TEMP of a cooled frame"

# Off: no drive, and the sensor warms up again.
setp "CCD_COOLER.COOLER_OFF=On"
wait_until '"CCD_COOLER_POWER.CCD_COOLER_VALUE"==0' 5
tail -n 200 journal.txt | grep 'setCB118FromInterrupt("KELMO-0", 0, 255)' > /dev/null || fail "the cooler was not switched off"
wait_until '"CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE" > 10' 20

# Off at disconnecting: off after reconnecting too, the board not driven, the state Idle.
disconnect_camera
connect_camera
expect_eq "$(getp CCD_COOLER.COOLER_OFF)" On "cooler off after reconnecting"
expect_eq "$(getp CCD_COOLER_POWER.CCD_COOLER_VALUE)" 0 "cooler power after reconnecting"
expect_eq "$(state CCD_TEMPERATURE)" Idle "temperature state with the cooler off"
tail -n 20 journal.txt | grep 'setCB118FromInterrupt' | tail -1 | grep -q '"KELMO-0", 0, 255' || fail "the board is driven after reconnecting"
echo PASS
