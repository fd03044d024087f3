#!/usr/bin/env bash
# Connecting opens the first camera, or the one chosen; CCD_INFO and the accessories per family.
source "$(dirname "$0")/indi_session.sh"

# With no camera connected there is nothing to choose and connecting fails with a message.
if [ "${1:-}" = none ]; then
    start_session "none"
    watch_messages
    indi_getprop -h 127.0.0.1 -p "$PORT" -t 1 "$DEVICE.CAMERA_MODEL.*" > /dev/null 2>&1 && fail "a camera is listed"
    setp "CONNECTION.CONNECT=On"
    wait_until '"CONNECTION._STATE"==3' 5
    expect_message "No camera connected"
    expect_eq "$(getp CONNECTION.DISCONNECT)" On "still disconnected"
    echo PASS
    exit 0
fi

# One ARDEN camera is found at a time: the colour sub-type 6 camera comes in a session of its own.
if [ "${1:-}" = colour ]; then
    start_session "ARDEN:6:colour KELMO"
    expect_eq "$(getp CAMERA_MODEL.TYPE_53)" On "first camera chosen"
    only="53"
else
    start_session "NESTO BALOR ARDEN:1 ESKAR CIRMA GALDI HALVIX JOSKA KELMO LORVA"
    # The list holds every connected model; the first in probe order is chosen.
    expect_eq "$(getp CAMERA_MODEL.TYPE_51)" On "first camera chosen"
    for code in 52 0 1 10 110 220 385 390 694; do expect_eq "$(getp CAMERA_MODEL.TYPE_$code)" Off "TYPE_$code listed"; done
    only="51 52 0 1 10 110 220 385 390 694"
fi

# code  width height bits pixel  cooler guide bayer  (sizes from the header's format table)
cases="
51   1280 1024 8  5.2  no  no  -
52   1280 1024 8  5.2  no  yes -
53   1280 960  8  3.75 no  yes GRBG
0    1024 768  8  4.65 no  no  -
1    640  480  8  5.6  no  no  GBRG
10   1392 1040 8  6.45 no  no  -
110  1280 1024 8  5.2  no  yes GBRG
220  1436 1050 16 6.45 yes no  -
385  3328 2030 16 5.4  yes no  -
390  3584 2574 16 6.0  yes no  -
694  3072 2240 16 4.54 yes no  -
"
# Every property of the open camera, values and definitions, read once per connection.
snapshot() { indi_getprop -h 127.0.0.1 -p "$PORT" -t 1 -vvv "$DEVICE.*.*" > props.txt 2> definitions.txt || true; }
has_element() { grep -q "^$DEVICE\.$1\.$2=" props.txt && echo yes || echo no; }
has() { grep -q "^$DEVICE\.$1\." props.txt && echo yes || echo no; }
while read -r code width height bits pixel cooler guide bayer; do
    [ -n "$code" ] && [[ " $only " == *" $code "* ]] || continue
    connect_camera "$code"
    snapshot
    expect_eq "$(getp CCD_INFO.CCD_MAX_X)" "$width" "type $code width"
    expect_eq "$(getp CCD_INFO.CCD_MAX_Y)" "$height" "type $code height"
    expect_eq "$(getp CCD_INFO.CCD_BITSPERPIXEL)" "$bits" "type $code bits"
    expect_near "$(getp CCD_INFO.CCD_PIXEL_SIZE_X)" "$pixel" 0.001 "type $code pixel size"
    expect_eq "$(getp CCD_FRAME.WIDTH)x$(getp CCD_FRAME.HEIGHT)" "${width}x$height" "type $code frame"
    expect_eq "$(has CCD_COOLER)" "$cooler" "type $code cooler"
    expect_eq "$(has CCD_TEMPERATURE)" "$cooler" "type $code temperature"
    expect_eq "$(has TELESCOPE_TIMED_GUIDE_NS)" "$guide" "type $code guide port"
    if [ "$bayer" = - ]; then
        expect_eq "$(has CCD_CFA)" no "type $code mosaic"
    else
        expect_eq "$(getp CCD_CFA.CFA_TYPE)" "$bayer" "type $code mosaic"
    fi
    expect_eq "$(has CCD_GAIN)" yes "type $code gain"
    disconnect_camera
done <<< "$cases"

# The controls each family has: present or not, and the range the library gives; gain and offset
# where clients look for them, the bit depths as capture formats.
# code property            element     present minimum maximum
controls="
385 CCD_OFFSET          OFFSET      yes 0  255
385 CCD_CONTROLS        USB_TRAFFIC no
385 CCD_GAIN            GAIN        yes 0  1000
385 CCD_CONTROLS        GAIN        no
385 CCD_CAPTURE_FORMAT  RAW16       yes
385 CCD_CAPTURE_FORMAT  RAW8        no
0   CCD_CAPTURE_FORMAT  RAW8        yes
0   CCD_CAPTURE_FORMAT  RAW16       yes
0   CCD_CONTROLS        WB_R        yes 0  63
0   CCD_OFFSET          OFFSET      no
52  CCD_CONTROLS        USB_TRAFFIC yes 0  30
52  CCD_CONTROLS        ROW_NOISE   yes 0  1
52  CCD_CONTROLS        HDR         no
52  CCD_GAIN            GAIN        yes 0  1000
52  CCD_CAPTURE_FORMAT  RAW16       no
53  CCD_CONTROLS        USB_TRAFFIC yes 0  30
53  CCD_CONTROLS        HDR         yes 0  1
53  CCD_CAPTURE_FORMAT  RAW16       yes
53  CCD_CONTROLS        WB_R        yes 50 200
"
open_code=""
while read -r code property element present minimum maximum; do
    [ -n "$code" ] && [[ " $only " == *" $code "* ]] || continue
    if [ "$code" != "$open_code" ]; then
        [ -n "$open_code" ] && disconnect_camera
        connect_camera "$code"
        snapshot
        open_code=$code
    fi
    if [ "$present" = no ]; then
        expect_eq "$(has_element "$property" "$element")" no "type $code $property.$element"
        continue
    fi
    expect_eq "$(has_element "$property" "$element")" yes "type $code $property.$element"
    [ -n "$minimum" ] || continue
    definition=$(grep -m1 "<defNumber name=\"$element\"" definitions.txt || true)
    [[ "$definition" == *" min=\"$minimum\" max=\"$maximum\""* ]] || fail "type $code $element range: $definition"
done <<< "$controls"
[ -n "$open_code" ] && disconnect_camera
[ "${1:-}" = colour ] && { echo PASS; exit 0; }

# A model that is not connected: an alert that says so, the choice stays, and connecting opens
# the chosen camera, not another.
watch_messages
setp "CAMERA_MODEL.TYPE_0=On"
indi_setprop -h 127.0.0.1 -p "$PORT" -s "$DEVICE.CAMERA_MODEL.TYPE_55=On" || true
wait_until '"CAMERA_MODEL._STATE"==3' 5
expect_message "ARDEN-55 (type 55) is not connected"
expect_eq "$(getp CAMERA_MODEL.TYPE_0)" On "the choice after a model not connected"
connect_camera
expect_eq "$(getp CCD_INFO.CCD_MAX_X)" 1024 "ESKAR opened as chosen"
disconnect_camera

# Another camera cannot be chosen while one is connected.
connect_camera 0
setp "CAMERA_MODEL.TYPE_385=On" || true
wait_until '"CAMERA_MODEL._STATE"==3' 5
expect_eq "$(getp CCD_INFO.CCD_MAX_X)" 1024 "ESKAR stays open"
echo PASS
