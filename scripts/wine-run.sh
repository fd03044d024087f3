#!/usr/bin/env bash
# Runs a Windows program under Wine, headless, and exits with its exit code.
#   scripts/wine-run.sh prog.exe [args...]
# Used as CMAKE_CROSSCOMPILING_EMULATOR, so CTest calls it for every test.
#
# One Wine prefix per user is created on first use and reused by every later
# call (creating one takes seconds). Set KELVARIN_WINEPREFIX to use an
# existing prefix of your own instead.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 program.exe [args...]" >&2
  exit 2
fi

export WINEDEBUG=-all
# No Mono/Gecko install prompts, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Headless unless asked to keep the display (KELVARIN_WINE_DISPLAY=1, e.g. under xvfb-run).
if [ "${KELVARIN_WINE_DISPLAY:-0}" != 1 ]; then
  unset DISPLAY WAYLAND_DISPLAY
fi

if [ -n "${KELVARIN_WINEPREFIX:-}" ] && [ -d "$KELVARIN_WINEPREFIX" ]; then
  export WINEPREFIX=$KELVARIN_WINEPREFIX
else
  base="${TMPDIR:-/tmp}/kelvarin-wine-$(id -u)"
  # Runs on a display get a prefix (and so a Wine server) of their own: a server started headless
  # keeps its desktop without a display, and windows created through it fail.
  if [ "${KELVARIN_WINE_DISPLAY:-0}" = 1 ]; then
    base="$base/display"
  fi
  export WINEPREFIX="$base/prefix"
  ready() { [ -f "$base/ready" ] && [ -f "$WINEPREFIX/system.reg" ]; }
  if ! ready; then
    mkdir -p "$base"
    # CTest runs tests in parallel: the first caller builds the prefix, the others wait.
    exec 9>"$base/lock"
    flock 9
    if ! ready; then
      rm -rf "$WINEPREFIX" "$base/ready"
      WINEARCH=win32 wineboot -i >/dev/null 2>&1
      # The registry reaches the disk only when the server quits.
      wineserver -w
      touch "$base/ready"
    fi
    flock -u 9
    exec 9>&-
  fi
fi

if [ "${KELVARIN_WINE_DISPLAY:-0}" = 1 ]; then
  # The display goes away with this run: end the Wine server too, so that the next run on a
  # display starts a desktop of its own.
  status=0
  wine "$@" || status=$?
  wineserver -k 2>/dev/null || true
  exit "$status"
fi
# Wine's server and its system processes (services, devices, the desktop) outlive the program that
# starts them and keep the output it had open: CTest, waiting for the end of that output, would end
# the test only once every Wine program of the suite had ended. The program writes to files of its
# own instead, copied to this script's output as they grow until the program ends.
output=$(mktemp -d "${TMPDIR:-/tmp}/kelvarin-wine-output.XXXXXX")
: > "$output/stdout"
: > "$output/stderr"
wine "$@" <&0 > "$output/stdout" 2> "$output/stderr" &
program=$!
tail -s 0.05 --pid="$program" -f -n +1 "$output/stdout" &
copies=($!)
tail -s 0.05 --pid="$program" -f -n +1 "$output/stderr" >&2 &
copies+=($!)
# Stopped as the program would be when run directly.
trap 'kill -TERM "$program" 2>/dev/null' TERM INT HUP
status=0
while :; do
  status=0
  wait "$program" || status=$?
  kill -0 "$program" 2>/dev/null || break
done
wait "${copies[@]}" || true
rm -rf "$output"
exit "$status"
