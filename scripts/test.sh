#!/usr/bin/env bash
# Sets up a fresh Debian machine and runs every test: the native build, the native build under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the 32-bit Windows build under Wine.
#   scripts/test.sh [preset...]     (default: native native-asan win32)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native native-asan win32)

scripts/install-deps.sh
for preset in "${presets[@]}"; do
  [ "$preset" != win32 ] || scripts/build-win32-deps.sh
done

for preset in "${presets[@]}"; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
