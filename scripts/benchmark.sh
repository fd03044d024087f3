#!/usr/bin/env bash
# Runs the benchmarks pinned to one core and writes docs/benchmarks.md's table from their medians.
#   scripts/benchmark.sh [--core N] [--repetitions N] [--print]
# The native preset builds RelWithDebInfo (-O2, no -march): the kernel table the CPU supports is
# chosen at run time, as on a user's machine. Rows run three times: pinned with the table chosen;
# pinned with the SSE2 table forced (the kernel stages); unpinned for OpenCV's default thread pool
# (a pinned process gives OpenCV one thread). The win32 kernel timing runs under Wine when the
# win32 build is there. --print writes the table to stdout instead of into docs/benchmarks.md.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

core=$(( $(nproc) > 2 ? 2 : 0 ))
repetitions=5
print=0
while [ $# -gt 0 ]; do
  case "$1" in
    --core) core=$2; shift 2 ;;
    --repetitions) repetitions=$2; shift 2 ;;
    --print) print=1; shift ;;
    *) echo "usage: $0 [--core N] [--repetitions N] [--print]" >&2; exit 2 ;;
  esac
done

cmake --preset native >/dev/null
cmake --build --preset native --target kelvarin_benchmarks >/dev/null
out=build/native/benchmark-results
mkdir -p "$out"
bench=build/native/bin/kelvarin_benchmarks
export LD_LIBRARY_PATH=build/native/bin
common=(--benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true
        --benchmark_min_time=0.2 --benchmark_out_format=json)
kernel_rows='^(reassembly|bin2x2|row_noise|tone_curve/.*(cv_threads:1|synthetic)|nearest_scale/.*cv_threads:1|helpers/Bit16|GetImageData)'

echo "pinned to core $core: every stage" >&2
taskset -c "$core" "$bench" "${common[@]}" --benchmark_filter=-cv_threads:pool \
  --benchmark_out="$out/pinned.json" >/dev/null
echo "pinned to core $core: the kernel stages with the SSE2 table" >&2
KELVARIN_BENCH_KERNELS=sse2 taskset -c "$core" "$bench" "${common[@]}" --benchmark_filter="$kernel_rows" \
  --benchmark_out="$out/sse2.json" >/dev/null
echo "unpinned: OpenCV's references on its default pool" >&2
"$bench" "${common[@]}" --benchmark_filter=cv_threads:pool --benchmark_out="$out/pool.json" >/dev/null

win32=()
if [ -x build/win32/bin/kelvarin_kernel_timing.exe ] && command -v wine >/dev/null; then
  echo "pinned to core $core under Wine: the win32 kernel timing" >&2
  taskset -c "$core" scripts/wine-run.sh build/win32/bin/kelvarin_kernel_timing.exe 15 >"$out/win32.md"
  win32=(--win32 "$out/win32.md")
fi

table=$(python3 scripts/benchmark_table.py --pinned "$out/pinned.json" --sse2 "$out/sse2.json" \
          --pool "$out/pool.json" --core "$core" "${win32[@]}")
if [ "$print" = 1 ]; then
  printf '%s\n' "$table"
  exit 0
fi
# Between the two marker lines of docs/benchmarks.md.
python3 - "$table" <<'PY'
import sys
begin, end = "<!-- benchmark table: scripts/benchmark.sh -->", "<!-- end of benchmark table -->"
page = open("docs/benchmarks.md", encoding="utf-8").read()
head, rest = page.split(begin, 1)
_, tail = rest.split(end, 1)
open("docs/benchmarks.md", "w", encoding="utf-8").write(head + begin + "\n" + sys.argv[1] + "\n" + end + tail)
PY
echo "docs/benchmarks.md: benchmark table written" >&2
