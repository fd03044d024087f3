#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Kelvarin and the simulated cameras, and lists the
# connected cameras through the library as a host program does. Which cameras are connected is
# set with KELVARIN_SIM_CAMERAS or KELVARIN_SIM_CONFIG (see the README).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native
build/native/bin/kelvarin_list
