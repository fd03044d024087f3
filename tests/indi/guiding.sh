#!/usr/bin/env bash
# Guide pulses reach the camera's port, the property is Busy while they run, and the stars move.
source "$(dirname "$0")/indi_session.sh"

# HALVIX times the pulse itself: 2 s north (direction 0, +y) moves the field by 20 pixels at
# one pixel per 100 ms; the command carries 2000 x 10 = 20000 = 0x4E20. The pulse lasts long
# enough for a new client to see it Busy on a loaded machine (500 ms was not, under ASan on 2 cores).
start_session "HALVIX ARDEN:1"
connect_camera 110
# Short exposures at a low gain: the reference star stays below the top of the 8 bits (its peak
# near 80 of 255 in 40 ms), so that its centroid is exact on the colour sensor, measured pixel by
# pixel (--mono: the red star lights one filter of the mosaic, and 2 x 2 blocks would blur its
# motion); in 40 ms its centroid lies well inside the 0.5 pixel checked (in 10 ms it fell outside
# in about one night of ten).
setp "CCD_GAIN.GAIN=100"
expose 0.04 before.fits
read -r x0 y0 <<< "$(fact "$(facts --mono before.fits)" BRIGHTEST)"
setp "TELESCOPE_TIMED_GUIDE_NS.TIMED_GUIDE_N=2000"
expect_eq "$(state TELESCOPE_TIMED_GUIDE_NS)" Busy "north pulse running"
wait_until '"TELESCOPE_TIMED_GUIDE_NS._STATE"==1' 5
grep -qi 'sendInterrupt("HALVI-0", 4, \[09 01 4e 20\])' journal.txt || fail "HALVIX guide command: $(grep sendInterrupt journal.txt | tail -3)"
expose 0.04 after.fits
read -r x1 y1 <<< "$(fact "$(facts --mono after.fits)" BRIGHTEST)"
expect_near "$(awk -v a="$y1" -v b="$y0" 'BEGIN { print a - b }')" 20 0.5 "stars moved north"
expect_near "$(awk -v a="$x1" -v b="$x0" 'BEGIN { print a - b }')" 0 0.5 "stars stayed in x"

# West (direction 2, -x) on HALVIX, 300 ms: 3 pixels, command bytes 09 04 0B B8.
setp "TELESCOPE_TIMED_GUIDE_WE.TIMED_GUIDE_W=300"
wait_until '"TELESCOPE_TIMED_GUIDE_WE._STATE"==1' 5
grep -q 'sendInterrupt("HALVI-0", 4, \[09 04 0b b8\])' journal.txt -i || fail "HALVIX west command"
expose 0.04 west.fits
read -r x2 y2 <<< "$(fact "$(facts --mono west.fits)" BRIGHTEST)"
expect_near "$(awk -v a="$x2" -v b="$x1" 'BEGIN { print a - b }')" -3 0.5 "stars moved west"
disconnect_camera

# ARDEN holds the output for the pulse: on (request 0xC0, index 0x20 for direction 2) and off.
connect_camera 52
: > journal.txt
setp "TELESCOPE_TIMED_GUIDE_WE.TIMED_GUIDE_W=200"
wait_until '"TELESCOPE_TIMED_GUIDE_WE._STATE"==1' 5
grep "LumoDbgVendorReqWrite" journal.txt > pulses.txt || fail "no ARDEN guide request"
expect_eq "$(sed -n 1p pulses.txt | grep -c 'LumoDbgVendorReqWrite(1, 192, 2, 32, ')" 1 "ARDEN west on: $(cat pulses.txt)"
expect_eq "$(sed -n 2p pulses.txt | grep -c 'LumoDbgVendorReqWrite(1, 192, 2, 0, ')" 1 "ARDEN west off: $(cat pulses.txt)"

# Pulses longer than the port's 16-bit duration are refused.
setp "TELESCOPE_TIMED_GUIDE_NS.TIMED_GUIDE_S=70000" || true
wait_until '"TELESCOPE_TIMED_GUIDE_NS._STATE"==3' 5
echo PASS
