#!/usr/bin/env bash
# Interrupts kelvarin_capture with a signal at varying moments of a capture of full KELMO frames
# with previews, then checks that every file is complete, that no temporary file is left, that
# the numbering has no gap and that the next run continues after the last complete file.
#   interrupt_capture.sh TOOL CHECKER OUTPUT SIGNAL
set -u
tool=$1 checker=$2 out=$3 signal=$4
case $signal in INT) expected=130 ;; TERM) expected=143 ;; *) echo "signal INT or TERM"; exit 2 ;; esac
rm -rf "$out"
mkdir -p "$out"
fail() { echo "$*"; exit 1; }

count_fits() { find "$out" -maxdepth 1 -name 'KELMO_*.fits' | wc -l; }

for round in 1 2 3 4 5 6; do
  before=$(count_fits)
  "$tool" --exposure 1 --frames 40 --png --output "$out" >"$out.stdout" 2>"$out.stderr" &
  pid=$!
  # Wait for this run's first file, then a little longer each round, into the next frame.
  while [ "$(count_fits)" -le "$before" ] && kill -0 $pid 2>/dev/null; do sleep 0.01; done
  sleep "0.0$((round * 15 % 100))"
  kill -"$signal" $pid
  wait $pid
  status=$?
  [ $status = $expected ] || fail "round $round: exit status $status, expected $expected: $(cat "$out.stderr")"
  grep -qx "kelvarin_capture: stopped by SIG$signal; the files written are complete" "$out.stderr" ||
    fail "round $round: stderr: $(cat "$out.stderr")"
  leftovers=$(find "$out" -maxdepth 1 -name '.part-*')
  [ -z "$leftovers" ] || fail "round $round: temporary files left: $leftovers"
done

# Every FITS file is whole and every preview beside it decodes.
n=$(count_fits)
for i in $(seq 1 "$n"); do
  file=$(printf '%s/KELMO_%04d.fits' "$out" "$i")
  [ -f "$file" ] || fail "numbering has a gap at $file"
  size=$(stat -c %s "$file")
  [ $((size % 2880)) = 0 ] || fail "$file: $size bytes, not whole FITS blocks"
  checks=(--naxis1 3328 --naxis2 2030)
  [ -f "${file%.fits}.png" ] && checks+=(--png 1)
  "$checker" "$file" "${checks[@]}" || fail "$file is not complete"
done
# A preview without its FITS file would be numbered past the last frame.
extra=$(printf '%s/KELMO_%04d.png' "$out" $((n + 1)))
[ ! -f "$extra" ] || fail "$extra has no FITS file"

"$tool" --exposure 1 --output "$out" >"$out.stdout" 2>"$out.stderr" || fail "last run: $(cat "$out.stderr")"
next=$(printf 'KELMO_%04d.fits' $((n + 1)))
grep -q "$next" "$out.stdout" || fail "the next run did not continue at $next: $(cat "$out.stdout")"
echo "$n frames kept over 6 interrupted runs"
