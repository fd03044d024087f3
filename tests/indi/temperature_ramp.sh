#!/usr/bin/env bash
# A ramped set point: the sensor follows the ramp and CCD_TEMPERATURE stays Busy until the final set
# point is reached and held; the cooler is Ok only once the temperature has settled there.
source "$(dirname "$0")/indi_session.sh"

start_session "KELMO"
connect_camera
expect_near "$(getp CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE)" 20 0.5 "ambient temperature"

# From 20 to -15 degrees at 30 degrees a minute: the set point reaches -15 after 70 s (real time; the
# sensor itself follows within a second here).
threshold=0.3
setp "CCD_TEMP_RAMP.RAMP_SLOPE=30;RAMP_THRESHOLD=$threshold"
wait_until "\"CCD_TEMP_RAMP.RAMP_SLOPE\"==30" 3
start=$(date +%s.%N)
setp "CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE=-15"
elapsed() { awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
within() { awk -v t="$1" -v e="$2" -v limit="$threshold" 'BEGIN { d = t - e; if (d < 0) d = -d; exit !(d <= limit) }'; }
checked_ramp=no
for _ in $(seq 240); do
    t=$(getp CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE)
    temperature_state=$(state CCD_TEMPERATURE)
    cooler_state=$(state CCD_COOLER)
    s=$(elapsed)
    if [ "$temperature_state" = Ok ]; then
        within "$t" -15 || fail "CCD_TEMPERATURE Ok at $t degrees after $s s"
        break
    fi
    expect_eq "$temperature_state" Busy "CCD_TEMPERATURE at $t degrees after $s s"
    [ "$cooler_state" = Ok ] && ! within "$t" -15 && fail "CCD_COOLER Ok at $t degrees after $s s"
    # Half-way through the ramp the set point is near 20 - 30 x 35 / 60 = 2.5 degrees.
    if [ "$checked_ramp" = no ] && awk -v s="$s" 'BEGIN { exit !(s >= 35) }'; then
        awk -v t="$t" -v s="$s" 'BEGIN { e = 20 - 30 * s / 60; exit !(t > e - 2 && t < e + 2) }' ||
            fail "the sensor at $t degrees after $s s of the ramp"
        checked_ramp=yes
    fi
    sleep 0.5
done
expect_eq "$(state CCD_TEMPERATURE)" Ok "CCD_TEMPERATURE at the end of the ramp"
expect_eq "$checked_ramp" yes "the ramp was followed"
awk -v s="$(elapsed)" 'BEGIN { exit !(s >= 69) }' || fail "set point reached after $(elapsed) s of a 70 s ramp"
wait_until '"CCD_COOLER._STATE"==1' 5
within "$(getp CCD_TEMPERATURE.CCD_TEMPERATURE_VALUE)" -15 || fail "temperature when the cooler is Ok"
echo PASS
