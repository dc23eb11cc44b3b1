#!/usr/bin/env bash
# Redaction throughput against a plain nlohmann::json parse and re-serialisation of the same
# 50 MiB document (ratio = round-trip time / redaction time; the target is >= 0.5), and peak
# memory of the order-keeping redactor at two input sizes.
#   bench/redact_throughput.sh [megabytes]      (default 50)
# Environment: GVX_BENCH_BUILD_DIR (default build-bench), GVX_JOBS (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
mb="${1:-50}"
dir="${GVX_BENCH_BUILD_DIR:-build-bench}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGVX_BUILD_BENCH=ON -DGVX_BUILD_TESTS=OFF >/dev/null
ninja -C "$dir" -j "${GVX_JOBS:-2}" redact_bench >/dev/null
bin="$dir/bench/redact_bench"

echo "== throughput (best of 3) =="
"$bin" ratio container-set "$mb"
"$bin" ratio deployment "$mb"

echo "== peak memory of the order-keeping redactor =="
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
peak() { # peak resident set in KiB of one run
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}
for size in $((mb / 2)) "$mb"; do
  "$bin" generate deployment "$size" "$tmp/doc.json"
  bytes=$(stat -c %s "$tmp/doc.json")
  out=$("$bin" redact-order "$tmp/doc.json" | awk '{print $5}')
  load=$(peak "$bin" load "$tmp/doc.json")
  redact=$(peak "$bin" redact-order "$tmp/doc.json")
  extra=$((redact - load - out / 1024))
  echo "input $((bytes / 1024)) KiB: peak RSS reading only ${load} KiB, reading and redacting ${redact} KiB;" \
       "output $((out / 1024)) KiB; beyond input and output: ${extra} KiB"
done
