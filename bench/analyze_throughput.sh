#!/usr/bin/env bash
# Analysis throughput against `gzip -dc bundle > /dev/null` on the same bundle of service logs,
# in the same run, with the peak memory of both (targets: speed ratio at least 0.8, analysis peak
# under 64 MiB whatever the bundle's size).
#
#   bench/analyze_throughput.sh                  # 1 GiB of logs, best of 2 runs
#   LOG_MIB=256 RUNS=3 bench/analyze_throughput.sh
#   PROGRAM=build/gvx-diagnostics bench/analyze_throughput.sh   # an already built program
#
# The bundle is generated once and kept in $BENCH_CACHE (default /tmp/gvx-bench-analyze).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${BENCH_CACHE:-/tmp/gvx-bench-analyze}
mib=${LOG_MIB:-1024}
runs=${RUNS:-2}
program=${PROGRAM:-}

if [ ! -x /usr/bin/time ]; then
  echo "installing GNU time" >&2
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq time >/dev/null
fi

if [ -z "$program" ]; then
  build=${BUILD_DIR:-$repo/build-bench}
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGVX_BUILD_TESTS=OFF >/dev/null
  ninja -C "$build" -j2 gvx-diagnostics >/dev/null
  program="$build/gvx-diagnostics"
fi

bundle="$cache/gvxdiag-bench-${mib}mib.tar.gz"
if [ ! -f "$bundle" ]; then
  echo "generating $bundle ($mib MiB of service logs)" >&2
  rm -rf "$cache/tree"
  mkdir -p "$cache/tree/gvxdiag-bench"
  # Log lines drawn from a pool of distinct lines (times, ids and numbers vary), one in 200 an
  # ERROR, spread over 16 services with files of 64 MiB at most: text as repetitive as real logs.
  python3 - "$cache/tree/gvxdiag-bench" "$mib" <<'PY'
import os, random, sys
root, mib = sys.argv[1], int(sys.argv[2])
random.seed(7)
open(os.path.join(root, "manifest.json"), "w").write('{"version":"bench"}\n')
words = "request deployment allocator proxy cluster node shard index snapshot lease session token-bucket queue".split()
pool = []
for i in range(20000):
    level = "ERROR" if i % 200 == 0 else random.choice(["INFO", "INFO", "INFO", "WARN", "DEBUG"])
    msg = " ".join(random.choice(words) for _ in range(random.randint(4, 12)))
    pool.append(f"2025-03-05T{random.randint(0,23):02}:{random.randint(0,59):02}:{random.randint(0,59):02}.{random.randint(0,999):03}Z {level} [{random.choice(words)}-{random.randint(1,64)}] {msg} id={random.getrandbits(48):012x} took {random.randint(1,9999)}ms\n")
total, target, n = 0, mib * 1024 * 1024, 0
while total < target:
    service = f"service-{n % 16:02}"
    folder = os.path.join(root, "services", service, "logs")
    os.makedirs(folder, exist_ok=True)
    size = min(64 * 1024 * 1024, target - total)
    with open(os.path.join(folder, f"{service}-{n:04}.log"), "w") as f:
        written = 0
        while written < size:
            chunk = "".join(random.choices(pool, k=2000))
            f.write(chunk)
            written += len(chunk)
    total += written
    n += 1
PY
  tar -C "$cache/tree" -cf - gvxdiag-bench | gzip -6 > "$bundle.tmp"
  mv "$bundle.tmp" "$bundle"
  rm -rf "$cache/tree"
fi

# Best (smallest) wall time of $runs runs; peak resident memory of that run in KiB.
measure() {
  local best_time="" best_mem=""
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$cache/time.txt" "$@" >/dev/null
    read -r t m < "$cache/time.txt"
    if [ -z "$best_time" ] || awk "BEGIN{exit !($t < $best_time)}"; then best_time=$t; best_mem=$m; fi
  done
  echo "$best_time $best_mem"
}

read -r gzip_time gzip_mem < <(measure gzip -dc "$bundle")
read -r ours_time ours_mem < <(measure "$program" analyze "$bundle")
size=$(du -m "$bundle" | cut -f1)
awk -v gt="$gzip_time" -v gm="$gzip_mem" -v ot="$ours_time" -v om="$ours_mem" -v mib="$mib" -v size="$size" 'BEGIN {
  printf "bundle: %d MiB of logs, %d MiB compressed\n", mib, size
  printf "gzip -dc:  %6.2f s  peak %6.1f MiB\n", gt, gm / 1024
  printf "analyze:   %6.2f s  peak %6.1f MiB\n", ot, om / 1024
  ratio = 0
  if (ot > 0) ratio = gt / ot
  verdict = "BELOW TARGET"
  if (ratio >= 0.8) verdict = "ok"
  printf "speed ratio (gzip time / analyze time): %.2f (target >= 0.80) %s\n", ratio, verdict
  verdict = "ABOVE TARGET"
  if (om / 1024 < 64) verdict = "ok"
  printf "analyze peak memory: %.1f MiB (target < 64) %s\n", om / 1024, verdict
}'
