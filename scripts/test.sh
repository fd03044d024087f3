#!/usr/bin/env bash
# Sets up a fresh Debian machine and runs every test: the native build, the native build under
# AddressSanitizer and UndefinedBehaviorSanitizer, the 32-bit Windows build under Wine, and a
# bounded libFuzzer campaign (fuzz: scripts/fuzz.sh --short).
#   scripts/test.sh [preset...]     (default: native native-asan win32 fuzz)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native native-asan win32 fuzz)

scripts/install-deps.sh
for preset in "${presets[@]}"; do
  [ "$preset" != win32 ] || scripts/build-win32-deps.sh
done

for preset in "${presets[@]}"; do
  echo "=== $preset"
  if [ "$preset" = fuzz ]; then
    scripts/fuzz.sh --short
    continue
  fi
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
