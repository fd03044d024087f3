# Plate solving for the tests: astrometry.net's solve-field offline against Debian's Tycho-2 index
# files for quads of 60' and more (fields of 1 to 8 degrees, quick to load). Source it after
# setting SOLVE_DIR to a folder of the test's own.

cat > "$SOLVE_DIR/astrometry.cfg" <<CFG
add_path /usr/share/astrometry
index index-tycho2-10.littleendian
index index-tycho2-11.littleendian
index index-tycho2-12.littleendian
index index-tycho2-13.littleendian
CFG

# Pixel scale of the simulated optics, arcseconds: PIXEL_UM behind FOCAL_MM (default the 135 mm
# lens), 206264.806 arcsec per radian.
scale_of() { awk -v p="$1" -v f="${2:-135}" 'BEGIN { printf "%.5f", 206264.806 * p * 1e-3 / f }'; }

# solve FITS RA DEC PIXEL_UM [FOCAL_MM]: solve-field with the scale within 2 % and the position within 10 deg,
# on the frame binned 2 x 2 (as one solves frames of a warm sensor: hot pixels fade, stars stay).
# Returns 1 when it does not solve; the solution's facts are then read with info.
solve() {
    local fits=$1 ra=$2 dec=$3 scale
    scale=$(scale_of "$4" "${5:-135}")
    rm -f "$SOLVE_DIR/wcsinfo.txt"
    solve-field --config "$SOLVE_DIR/astrometry.cfg" --no-plots --overwrite --crpix-center --no-remove-lines \
        --downsample 2 --dir "$SOLVE_DIR/solved" --new-fits none --scale-units arcsecperpix \
        --scale-low "$(awk -v s="$scale" 'BEGIN { print s * 0.98 }')" \
        --scale-high "$(awk -v s="$scale" 'BEGIN { print s * 1.02 }')" \
        --ra "$ra" --dec "$dec" --radius 10 --cpulimit 60 "$fits" > "$SOLVE_DIR/solve.log" 2>&1 || true
    local wcs
    wcs="$SOLVE_DIR/solved/$(basename "${fits%.fits}").wcs"
    if [ ! -f "$wcs" ]; then
        tail -n 20 "$SOLVE_DIR/solve.log" >&2
        return 1
    fi
    wcsinfo "$wcs" > "$SOLVE_DIR/wcsinfo.txt"
}
# info KEY: one fact of the last solution (ra_center, dec_center, pixscale, cd11, ...).
info() { awk -v k="$1" '$1 == k { print $2 }' "$SOLVE_DIR/wcsinfo.txt"; }

# separation RA1 DEC1 RA2 DEC2: angular distance in arcseconds.
separation() {
    awk -v a1="$1" -v d1="$2" -v a2="$3" -v d2="$4" 'BEGIN {
        r = atan2(0, -1) / 180
        x1 = cos(d1 * r) * cos(a1 * r); y1 = cos(d1 * r) * sin(a1 * r); z1 = sin(d1 * r)
        x2 = cos(d2 * r) * cos(a2 * r); y2 = cos(d2 * r) * sin(a2 * r); z2 = sin(d2 * r)
        c = sqrt((y1 * z2 - z1 * y2) ^ 2 + (z1 * x2 - x1 * z2) ^ 2 + (x1 * y2 - y1 * x2) ^ 2)
        printf "%.2f", atan2(c, x1 * x2 + y1 * y2 + z1 * z2) / r * 3600 }'
}
