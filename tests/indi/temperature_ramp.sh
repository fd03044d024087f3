#!/usr/bin/env bash
# A ramped set point: the sensor follows the ramp and CCD_TEMPERATURE stays Busy until the final set
# point is reached and held; the cooler is Ok only once the temperature has settled there. The
# driver's cooler runs on the cameras' clock, here 20 times faster than real time.
source "$(dirname "$0")/indi_session.sh"

scale=0.05
export KELVARIN_SIM_TIME_SCALE=$scale
start_session "KELMO"
connect_camera
expect_near "$(getp CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE)" 20 0.5 "ambient temperature"

# From 20 to -5 degrees at 10 degrees a minute: the set point reaches -5 after 150 s of the camera's
# clock (7.5 s here). The sensor (time constant 60 s, at most 40 degrees below ambient) lags the
# moving set point by a few degrees.
threshold=0.5
setp "CCD_TEMP_RAMP.RAMP_SLOPE=10;RAMP_THRESHOLD=$threshold"
wait_until "\"CCD_TEMP_RAMP.RAMP_SLOPE\"==10" 3
start=$(date +%s.%N)
setp "CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE=-5"
# Seconds of the camera's clock since the set point was sent.
elapsed() { awk -v a="$start" -v b="$(date +%s.%N)" -v s="$scale" 'BEGIN { printf "%.1f", (b - a) / s }'; }
within() { awk -v t="$1" -v e="$2" -v limit="$threshold" 'BEGIN { d = t - e; if (d < 0) d = -d; exit !(d <= limit) }'; }
checked_ramp=no
for _ in $(seq 200); do
    t=$(getp CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE)
    temperature_state=$(state CCD_TEMPERATURE)
    cooler_state=$(state CCD_COOLER)
    s=$(elapsed)
    if [ "$temperature_state" = Ok ]; then
        within "$t" -5 || fail "CCD_TEMPERATURE Ok at $t degrees after $s s"
        break
    fi
    expect_eq "$temperature_state" Busy "CCD_TEMPERATURE at $t degrees after $s s"
    [ "$cooler_state" = Ok ] && ! within "$t" -5 && fail "CCD_COOLER Ok at $t degrees after $s s"
    # Half-way through the ramp the set point is near 20 - 10 x 75 / 60 = 7.5 degrees: the sensor
    # is near it, far from the final -5.
    if [ "$checked_ramp" = no ] && awk -v s="$s" 'BEGIN { exit !(s >= 75) }'; then
        awk -v t="$t" -v s="$s" 'BEGIN { e = 20 - 10 * s / 60; exit !(t > e - 4 && t < e + 4 && t > 0) }' ||
            fail "the sensor at $t degrees after $s s of the ramp"
        checked_ramp=yes
    fi
    sleep 0.1
done
expect_eq "$(state CCD_TEMPERATURE)" Ok "CCD_TEMPERATURE at the end of the ramp"
expect_eq "$checked_ramp" yes "the ramp was followed"
awk -v s="$(elapsed)" 'BEGIN { exit !(s >= 149) }' || fail "set point reached after $(elapsed) s of a 150 s ramp"
wait_until '"CCD_COOLER._STATE"==1' 5
within "$(getp CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE)" -5 || fail "temperature when the cooler is Ok"
echo PASS
