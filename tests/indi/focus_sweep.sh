#!/usr/bin/env bash
# Autofocus as INDI clients try it: INDI's focuser simulator moves through focus, the camera snoops
# its position (ACTIVE_DEVICES) and the simulated optics blur the stars with the distance from
# best focus, so that the star width over the sweep is a V with its minimum at best focus.
source "$(dirname "$0")/indi_session.sh"

FOCUSER="Focuser Simulator"
focuser_set() { indi_setprop -h 127.0.0.1 -p "$PORT" -t 3 "$FOCUSER.$1"; }
export KELVARIN_SIM_BEST_FOCUS=30000

start_session KELMO "$DRIVER" indi_simulator_focus
focuser_set "CONNECTION.CONNECT=On"
indi_eval -h 127.0.0.1 -p "$PORT" -t 10 -w "\"$FOCUSER.CONNECTION.CONNECT\"==1" > /dev/null 2>&1 || fail "the focuser did not connect"
setp "ACTIVE_DEVICES.ACTIVE_FOCUSER=$FOCUSER"
connect_camera
# The widest field of the star: KELMO binned 2 x 2 on the chip, 10.8 um samples behind 135 mm.
setp "CCD_BINNING.HOR_BIN=2;VER_BIN=2"
wait_until '"CCD_BINNING.HOR_BIN"==2' 5

widths=()
positions="29400 29700 30000 30300 30600"
for position in $positions; do
    focuser_set "ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION=$position"
    indi_eval -h 127.0.0.1 -p "$PORT" -t 30 -w "\"$FOCUSER.ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION\"==$position" \
        > /dev/null 2>&1 || fail "the focuser did not reach $position"
    sleep 0.5  # the driver snoops the focuser's position
    expose 0.5 "focus_$position.fits"
    width=$(fact "$(facts "focus_$position.fits")" FWHM)
    [ -n "$width" ] || fail "no star at focuser position $position"
    echo "focuser $position: star FWHM $width px"
    widths+=("$width")
done
# A V: narrowest at best focus, wider at every step away from it on both sides.
awk -v a="${widths[0]}" -v b="${widths[1]}" -v c="${widths[2]}" -v d="${widths[3]}" -v e="${widths[4]}" \
    'BEGIN { exit !(a > b && b > c && c < d && d < e) }' || fail "star widths over the sweep are not a V: ${widths[*]}"
# The same distance from best focus blurs as much on either side.
awk -v a="${widths[0]}" -v b="${widths[1]}" -v d="${widths[3]}" -v e="${widths[4]}" \
    'BEGIN { exit !(a / e > 0.9 && a / e < 1.1 && b / d > 0.9 && b / d < 1.1) }' ||
    fail "the V is not symmetric about best focus: ${widths[*]}"
disconnect_camera
echo PASS
