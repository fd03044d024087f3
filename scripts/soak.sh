#!/usr/bin/env bash
# The long soak runs (CI runs short versions as the tests soak_short and soak_capture_short):
#   - 10,000 frames through GetImageData and 10,000 through GetROIImageData on each of CIRMA,
#     ARDEN type 53 and KELMO at a fast exposure, under ASan/LeakSanitizer (preset native-asan),
#     resident size measured after the warm-up and at the end;
#   - kelvarin_capture writing 1,000 FITS frames (preset native): every file valid, in order,
#     the file that was there before left alone.
#   scripts/soak.sh [FRAMES] [CAPTURED]     (defaults 10000 and 1000)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
frames=${1:-10000}
captured=${2:-1000}

scripts/install-deps.sh
for preset in native-asan native; do
  cmake --preset $preset >/dev/null
  cmake --build --preset $preset
done

export KELVARIN_SIM_TIME_SCALE=0.001
# A small quarantine: ASan otherwise holds up to 256 MiB of freed memory, and the resident size
# would show its filling instead of what stays allocated.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=1:thread_local_quarantine_size_kb=64
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
for camera in CIRMA:1 ARDEN:6:colour:53 KELMO:385; do
  code=${camera##*:}
  echo "=== soak: ${camera%:*}, $frames + $frames frames under ASan/LeakSanitizer"
  KELVARIN_SIM_CAMERAS=${camera%:*} LD_LIBRARY_PATH="$PWD/build/native-asan/bin" \
    build/native-asan/bin/kelvarin_soak --frames "$frames" --type "$code"
done

echo "=== soak: kelvarin_capture, $captured FITS frames"
KELVARIN_SIM_CAMERAS=CIRMA LD_LIBRARY_PATH="$PWD/build/native/bin" \
  cmake -DTOOL=build/native/bin/kelvarin_capture -DCHECKER=build/native/bin/check_fits \
        -DOUTPUT="${TMPDIR:-/tmp}/kelvarin-soak-capture" -DSTEM=CIRMA -DFRAMES="$captured" -P tests/soak/capture_series.cmake
