#!/usr/bin/env bash
# Fuzz campaigns longer than the one CI runs.
#   scripts/fuzz.sh [MINUTES]             libFuzzer (preset fuzz, clang with ASan/UBSan): the API call
#                                         sequences for MINUTES (default 60), beside the simulated
#                                         devices' configuration files and the Alpaca requests for a
#                                         fifth of that each, one after the other
#   scripts/fuzz.sh --short               the bounded libFuzzer campaign of scripts/test.sh: the API
#                                         sequences for 45 s beside the other two targets for 15 s each
#                                         (--no-build: run what build/fuzz holds)
#   scripts/fuzz.sh --build-only          build the targets, run nothing
#   scripts/fuzz.sh --seeded CALLS [SEED] the seeded driver under ASan/UBSan (preset native-asan)
# New inputs collect in build/fuzz/corpus, crashes and hangs in build/fuzz/findings; a finding
# replays with  build/fuzz/bin/kelvarin_api_fuzzer FILE  and, once fixed, goes into fuzz/corpus/api.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export LD_LIBRARY_PATH="$PWD/build/fuzz/bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

if [ "${1:-}" = --seeded ]; then
  calls=${2:?calls}
  seed=${3:-$RANDOM}
  cmake --preset native-asan >/dev/null
  cmake --build --preset native-asan --target kelvarin_fuzz_campaign
  LD_LIBRARY_PATH="$PWD/build/native-asan/bin" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
    build/native-asan/bin/kelvarin_fuzz_campaign --calls "$calls" --seed "$seed" --corpus fuzz/corpus/api
  exit 0
fi

build=1
[ "${2:-}" = --no-build ] && build=0
if [ $build = 1 ]; then
  scripts/install-deps.sh
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
fi
[ "${1:-}" != --build-only ] || exit 0

if [ "${1:-}" = --short ]; then
  api_seconds=45
  configuration_seconds=15
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
else
  minutes=${1:-60}
  api_seconds=$((minutes * 60))
  configuration_seconds=$((minutes * 12))
  work=build/fuzz/corpus
fi
mkdir -p "$work/api" "$work/configuration" "$work/alpaca_request" build/fuzz/findings

# campaign TARGET SECONDS: one libFuzzer run; its log in build/fuzz/findings, its end on stdout.
# -timeout: one input may run 60 s (its calls are bounded one by one by the harness's watchdog).
campaign() {
  local target=$1 seconds=$2 log=build/fuzz/findings/$1.log
  echo "=== kelvarin_${target}_fuzzer for ${seconds} s"
  if ! build/fuzz/bin/kelvarin_${target}_fuzzer -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix=build/fuzz/findings/ "$work/$target" fuzz/corpus/$target >"$log" 2>&1; then
    grep -vE '^simulated cameras: ignoring' "$log" | tail -60 >&2
    echo "kelvarin_${target}_fuzzer found a fault: see $log and build/fuzz/findings" >&2
    return 1
  fi
  grep -E '^(Done|stat::number_of_executed_units)' "$log" | sed "s/^/kelvarin_${target}_fuzzer: /"
}

# The API sequences beside the other two targets, one after the other (each campaign is one process).
campaign api "$api_seconds" &
api=$!
status=0
campaign configuration "$configuration_seconds" || status=1
campaign alpaca_request "$configuration_seconds" || status=1
wait $api || status=1
exit $status
