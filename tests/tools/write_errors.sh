#!/usr/bin/env bash
# kelvarin_capture meeting write errors: its standard output closed after the first line (| head -1)
# and a file-size limit below one frame. Each ends with status 1 and one line on stderr, and no
# file but complete ones stays (no temporary name).
set -uo pipefail
tool=$1 output=$2
rm -rf "$output" && mkdir -p "$output"
fail() { echo "FAIL: $*"; exit 1; }

# A pipe closed after the first line: the tool notices at its next line.
status_file=$output/status
( "$tool" --exposure 2 --frames 3 --output "$output/pipe" 2>"$output/pipe.err"; echo $? >"$status_file" ) | head -1 >/dev/null
status=$(cat "$status_file")
[ "$status" = 1 ] || fail "closed pipe: exit status $status"
grep -qx "kelvarin_capture: cannot write to standard output: Broken pipe" "$output/pipe.err" ||
  fail "closed pipe: stderr $(cat "$output/pipe.err")"
ls -A "$output/pipe" | grep -q '^\.part-' && fail "closed pipe left $(ls -A "$output/pipe")"

# A file-size limit of 1 MB (a KELMO frame is 13.5 MB).
( ulimit -f 2048; "$tool" --exposure 2 --output "$output/limit" 2>"$output/limit.err" >/dev/null ); status=$?
[ "$status" = 1 ] || fail "size limit: exit status $status"
grep -q "^kelvarin_capture: cannot write .*KELMO_0001.fits" "$output/limit.err" || fail "size limit: stderr $(cat "$output/limit.err")"
[ "$(ls -A "$output/limit")" = "" ] || fail "size limit left $(ls -A "$output/limit")"
echo PASS
