#!/usr/bin/env bash
# Captures 10 frames with kelvarin_capture and has siril register and stack them as a user's
# script does (convert, register, stack with rejection and normalisation), then compares siril's
# own background noise of one frame and of the stack: averaging 10 frames divides it by about
# sqrt(10) (between 0.8 and 1.2 times that).
#   siril_stack.sh TOOL OUTPUT colour|mono [capture options...]
# Colour mosaics are debayered by siril's convert (from BAYERPAT), as a user converts them: the
# mosaic's own pattern is no noise.
set -u
tool=$1 out=$2 kind=$3
shift 3
debayer=
[ "$kind" = colour ] && debayer=" -debayer"
fail() { echo "$*"; exit 1; }
rm -rf "$out"
mkdir -p "$out"
"$tool" --frames 10 --output "$out/raw" "$@" >"$out/capture.log" 2>&1 || fail "capture: $(cat "$out/capture.log")"

cat >"$out/stack.ssf" <<SCRIPT
requires 1.0.0
cd raw
convert frame$debayer -out=../work
cd ../work
register frame
stack r_frame rej 3 3 -norm=addscale -out=../stack
load frame_00001
bgnoise
load ../stack
bgnoise
SCRIPT
siril-cli -d "$out" -s "$out/stack.ssf" >"$out/siril.log" 2>&1 || fail "siril failed: $(tail -20 "$out/siril.log")"
grep -q "Total: 0 failed, 10 registered" "$out/siril.log" || fail "registration: $(grep -i regist "$out/siril.log")"
grep -q "10 images have been stacked" "$out/siril.log" || fail "stacking: $(grep -i stack "$out/siril.log")"
# The stack command reports a noise value too: bgnoise's are the last two.
mapfile -t noise < <(sed -n 's/.*Background noise value (channel: #0): \([0-9.e+-]*\) .*/\1/p' "$out/siril.log" | tail -2)
[ ${#noise[@]} = 2 ] || fail "siril gave ${#noise[@]} noise values: $(grep -i noise "$out/siril.log")"
awk -v single="${noise[0]}" -v stacked="${noise[1]}" 'BEGIN {
  expected = sqrt(10)
  if (stacked <= 0) { print "stack noise " stacked; exit 1 }
  ratio = single / stacked
  printf "noise of one frame %g, of the stack %g: ratio %.3f (sqrt(10) = %.3f)\n", single, stacked, ratio, expected
  exit !(ratio > 0.8 * expected && ratio < 1.2 * expected)
}'
