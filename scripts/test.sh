#!/usr/bin/env bash
# Sets up a fresh Debian machine and runs every test: the native build, the native build under
# AddressSanitizer and UndefinedBehaviorSanitizer, the 32-bit Windows build under Wine, and a
# bounded libFuzzer campaign (fuzz: scripts/fuzz.sh --short).
#   scripts/test.sh [preset...]     (default: native native-asan win32 fuzz)
#
# Two lanes share the machine. The build lane configures and builds the presets one after another
# (the mingw dependencies before win32), at a low priority; the test lane runs each preset's tests
# as soon as its build is done, in the order given. Most tests wait on their cameras' clock, on a
# server or on Wine, so the next build takes the time they leave, and the tests get a core
# whenever they want one. The first failure ends the run; the logs of the build lane are in
# build/test-logs/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native native-asan win32 fuzz)
for preset in "${presets[@]}"; do
  case "$preset" in
    native | native-asan | win32 | fuzz) ;;
    *) echo "unknown preset: $preset (native, native-asan, win32, fuzz)" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh

logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
# More tests at once than cores (the presets' 8 at least): a test that waits holds no core.
test_jobs=$(($(nproc) + 4))
[ $test_jobs -ge 8 ] || test_jobs=8
started=$SECONDS

# build_lane: each preset's build, its outcome in $logs/PRESET.built (the exit status).
build_lane() {
  local preset status
  for preset in "${presets[@]}"; do
    status=0
    {
      local start=$SECONDS
      if [ "$preset" = win32 ]; then scripts/build-win32-deps.sh || status=$?; fi
      if [ $status = 0 ]; then
        if [ "$preset" = fuzz ]; then
          scripts/fuzz.sh --build-only || status=$?
        else
          { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; } || status=$?
        fi
      fi
      echo "built in $((SECONDS - start)) s"
    } >"$logs/$preset.build.log" 2>&1
    echo $status >"$logs/$preset.built"
    [ $status = 0 ] || return 0
  done
}

# kill_tree PID: the process and everything it started.
kill_tree() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}

(renice -n 10 -p $BASHPID >/dev/null; build_lane) &
lane=$!
trap 'kill_tree $lane' EXIT

# wait_built PRESET: until the build lane has built it; its log when it failed.
wait_built() {
  local preset=$1
  while [ ! -e "$logs/$preset.built" ]; do
    if ! kill -0 $lane 2>/dev/null && [ ! -e "$logs/$preset.built" ]; then
      echo "the build lane ended before $preset was built" >&2
      return 1
    fi
    sleep 1
  done
  if [ "$(cat "$logs/$preset.built")" != 0 ]; then
    echo "=== $preset: build failed ($logs/$preset.build.log)" >&2
    tail -80 "$logs/$preset.build.log" >&2
    return 1
  fi
  echo "=== $preset: $(tail -1 "$logs/$preset.build.log") (from the start: $((SECONDS - started)) s)"
}

for preset in "${presets[@]}"; do
  wait_built "$preset"
  if [ "$preset" = fuzz ]; then
    scripts/fuzz.sh --short --no-build
  else
    ctest --preset "$preset" -j "$test_jobs"
  fi
  echo "=== $preset: tested (from the start: $((SECONDS - started)) s)"
done
wait $lane
