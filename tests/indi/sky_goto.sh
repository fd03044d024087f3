#!/usr/bin/env bash
# INDI's telescope simulator goes to a target; the camera, snooping the mount, photographs the sky
# there through the mount's focal length: the image INDI delivers carries that FOCALLEN and solves
# (solve-field, Tycho-2 index) at the target's J2000 position with the pixel scale it gives.
source "$(dirname "$0")/indi_session.sh"
SOLVE_DIR="$SESSION_DIR"
source "$(dirname "$0")/../sky/plate_solve.sh"

MOUNT="Telescope Simulator"
mount_set() { indi_setprop -h 127.0.0.1 -p "$PORT" -t 3 "$MOUNT.$1"; }
mount_get() { indi_getprop -h 127.0.0.1 -p "$PORT" -t 3 -1 "$MOUNT.$1"; }

start_session KELMO "$DRIVER" indi_simulator_telescope
mount_set "CONNECTION.CONNECT=On"
indi_eval -h 127.0.0.1 -p "$PORT" -t 10 -w "\"$MOUNT.CONNECTION.CONNECT\"==1" > /dev/null 2>&1 || fail "the mount did not connect"
# A 200 mm telescope: the simulated optics take the focal length the header carries.
focal=200
mount_set "TELESCOPE_INFO.TELESCOPE_APERTURE;TELESCOPE_FOCAL_LENGTH;GUIDER_APERTURE;GUIDER_FOCAL_LENGTH=50;$focal;50;$focal"
connect_camera

# Two targets (hours and degrees of the date, as the mount takes them). The simulator slews at a
# fixed rate of a few degrees a second: it is synced 2 degrees south of each target, then slews
# (goes to and tracks) the rest.
for target in "3.0 75" "6.5 62"; do
    read -r ra dec <<< "$target"
    mount_set "ON_COORD_SET.SYNC=On"
    mount_set "EQUATORIAL_EOD_COORD.RA;DEC=$ra;$((dec - 2))"
    indi_eval -h 127.0.0.1 -p "$PORT" -t 10 -w "\"$MOUNT.EQUATORIAL_EOD_COORD.DEC\"<$((dec - 1))" > /dev/null 2>&1 ||
        fail "the mount did not sync south of $target"
    mount_set "ON_COORD_SET.TRACK=On"
    mount_set "EQUATORIAL_EOD_COORD.RA;DEC=$ra;$dec"
    sleep 0.5
    indi_eval -h 127.0.0.1 -p "$PORT" -t 90 -w "\"$MOUNT.EQUATORIAL_EOD_COORD._STATE\"==1" > /dev/null 2>&1 ||
        fail "the mount did not reach $target"
    sleep 1.5  # the mount reports its position once a second: the camera's snoop catches up
    expose 1 "goto_$ra.fits"
    # The J2000 position INDI's CCD base writes for the pointing, and the target moved back to J2000
    # by precession: 27 years of it shift a position by less than 0.4 degree.
    f=$(facts "goto_$ra.fits" RA DEC FOCALLEN)
    expect_near "$(fact "$f" FOCALLEN)" "$focal" 0.01 "FOCALLEN of the image at $target"
    ra2000=$(fact "$f" RA) dec2000=$(fact "$f" DEC)
    [ -n "$ra2000" ] && [ -n "$dec2000" ] || fail "no RA, DEC in the image of $target"
    drift=$(separation "$ra2000" "$dec2000" "$(awk -v h="$ra" 'BEGIN { print h * 15 }')" "$dec")
    awk -v d="$drift" 'BEGIN { exit !(d < 1440) }' || fail "J2000 pointing $ra2000, $dec2000 is $drift\" from $target"
    solve "goto_$ra.fits" "$ra2000" "$dec2000" 5.4 "$focal" || fail "the image at $target did not solve"
    offset=$(separation "$(info ra_center)" "$(info dec_center)" "$ra2000" "$dec2000")
    awk -v o="$offset" 'BEGIN { exit !(o <= 5) }' ||
        fail "image at $target solved at $(info ra_center), $(info dec_center): $offset\" from $ra2000, $dec2000"
    echo "target $target: solved at $(info ra_center), $(info dec_center), $offset\" from the pointing"
done
disconnect_camera
echo PASS
