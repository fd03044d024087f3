#!/usr/bin/env bash
# Every model exposes through INDI: one short exposure each, the image the size and depth the model
# delivers, named by its model (MIRVA as its own, though it shares LORVA's type code), with the
# mosaic of the colour ones at the frame's corner and the binning 1 of the whole frame.
source "$(dirname "$0")/indi_session.sh"

# One ARDEN camera is found at a time, and LORVA and MIRVA share a type code: the cameras connected
# for each group of rows.
# cameras (group)                           code model    width height bitpix bayer
cases="
ESKAR,CIRMA,DELVO,FENRO,GALDI,IRVEL,BALOR   0    ESKAR    1024 768  8  -
ESKAR,CIRMA,DELVO,FENRO,GALDI,IRVEL,BALOR   1    CIRMA    640  480  8  GBRG
ESKAR,CIRMA,DELVO,FENRO,GALDI,IRVEL,BALOR   2    DELVO    640  480  8  -
ESKAR,CIRMA,DELVO,FENRO,GALDI,IRVEL,BALOR   3    FENRO    640  480  8  -
ESKAR,CIRMA,DELVO,FENRO,GALDI,IRVEL,BALOR   10   GALDI    1392 1040 8  -
ESKAR,CIRMA,DELVO,FENRO,GALDI,IRVEL,BALOR   20   IRVEL    1392 1040 8  -
ESKAR,CIRMA,DELVO,FENRO,GALDI,IRVEL,BALOR   51   BALOR    1280 1024 8  -
ARDEN:1,HALVIX,JOSKA,KELMO,NESTO            52   ARDEN-52 1280 1024 8  -
ARDEN:1,HALVIX,JOSKA,KELMO,NESTO            110  HALVIX   1280 1024 8  GBRG
ARDEN:1,HALVIX,JOSKA,KELMO,NESTO            220  JOSKA    1436 1050 16 -
ARDEN:1,HALVIX,JOSKA,KELMO,NESTO            385  KELMO    3328 2030 16 -
ARDEN:1,HALVIX,JOSKA,KELMO,NESTO            694  NESTO    3072 2240 16 -
ARDEN:1:colour,LORVA                        52   ARDEN-52 1280 1024 8  GRBG
ARDEN:1:colour,LORVA                        390  LORVA    3584 2574 16 -
ARDEN:6:mono,MIRVA                          53   ARDEN-53 1280 960  8  -
ARDEN:6:mono,MIRVA                          390  MIRVA    3584 2574 16 -
ARDEN:6:colour                              53   ARDEN-53 1280 960  8  GRBG
ARDEN:2                                     54   ARDEN-54 2048 1536 8  -
ARDEN:9                                     55   ARDEN-55 640  480  8  -
"
cameras=""
while read -r group code model width height bitpix bayer; do
    [ -n "$group" ] || continue
    if [ "$group" != "$cameras" ]; then
        cameras=$group
        if [ -z "$SERVER_PID" ]; then start_session "$cameras"; else switch_cameras "$cameras"; fi
    fi
    what="$model (type $code, cameras $cameras)"
    connect_camera "$code"
    expose 0.01 "$model.fits"
    f=$(facts "$model.fits" INSTRUME BAYERPAT XBINNING YBINNING)
    expect_eq "$(fact "$f" NAXIS1)x$(fact "$f" NAXIS2)" "${width}x$height" "$what: image size"
    expect_eq "$(fact "$f" BITPIX)" "$bitpix" "$what: BITPIX"
    expect_eq "$(fact "$f" INSTRUME)" "$model" "$what: INSTRUME"
    expect_eq "$(fact "$f" XBINNING)x$(fact "$f" YBINNING)" 1x1 "$what: binning"
    if [ "$bayer" = - ]; then
        grep -q "^BAYERPAT missing" <<< "$f" || fail "$what: a BAYERPAT in a mono frame: $f"
    else
        expect_eq "$(fact "$f" BAYERPAT)" "$bayer" "$what: BAYERPAT"
        expect_eq "$(getp CCD_CFA.CFA_TYPE)" "$bayer" "$what: CCD_CFA"
    fi
    disconnect_camera
done <<< "$cases"
echo PASS
