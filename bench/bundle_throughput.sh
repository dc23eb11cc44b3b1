#!/usr/bin/env bash
# Bundling throughput against `tar -czf` on the same tree of log-like text, in the same run,
# and the peak memory of ours for two tree sizes (it should not grow with the tree).
#
#   bench/bundle_throughput.sh            # trees of 256 MiB and 1 GiB, best of 2 runs each
#   SIZES_MIB="1024" RUNS=3 bench/bundle_throughput.sh
#
# Trees are generated once and kept in $BENCH_CACHE (default /tmp/gvx-bench-trees).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build-bench}
cache=${BENCH_CACHE:-/tmp/gvx-bench-trees}
sizes=${SIZES_MIB:-"256 1024"}
runs=${RUNS:-2}
out=$(mktemp -d /tmp/gvx-bench-out-XXXXXX)
trap 'rm -rf "$out"' EXIT

if [ ! -x /usr/bin/time ]; then
  echo "installing GNU time" >&2
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq time >/dev/null
fi

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGVX_BUILD_BENCH=ON -DGVX_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" -j2 bundle_tree >/dev/null
ours_bin="$build/bench/bundle_tree"

# A tree of service log folders: files from 64 KiB to 32 MiB of log lines drawn from a pool of
# distinct lines, so that gzip sees text as repetitive as real logs but no long verbatim repeats.
generate_tree() {
  local dir=$1 mib=$2
  rm -rf "$dir" && mkdir -p "$dir"
  python3 - "$dir" "$mib" <<'PY'
import os, random, sys
root, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(mib)
levels = ["INFO", "INFO", "INFO", "WARN", "ERROR", "DEBUG"]
services = ["allocator", "proxy", "runner", "coordinator", "zookeeper", "client-forwarder", "metrics-forwarder"]
verbs = ["started", "stopped", "allocated", "released", "retrying", "connected to", "lost connection to",
         "updated plan for", "scheduled snapshot of", "finished health check of"]
things = ["container", "instance", "cluster", "deployment", "node", "session", "snapshot"]
pool = []
for i in range(60000):
    ts = "2025-03-%02dT%02d:%02d:%02d.%03dZ" % (rng.randint(1, 28), rng.randint(0, 23), rng.randint(0, 59),
                                              rng.randint(0, 59), rng.randint(0, 999))
    pool.append("%s %-5s [%s-%d] [req=%08x] %s %s %s-%06x (cluster=%04x, instance=instance-%010d) took %d ms\n" % (
        ts, rng.choice(levels), rng.choice(services), rng.randint(0, 9), rng.getrandbits(32), rng.choice(things),
        rng.choice(verbs), rng.choice(things), rng.getrandbits(24), rng.getrandbits(16), rng.randint(0, 40),
        rng.randint(0, 30000)))
total, target, n = 0, mib * 1024 * 1024, 0
while total < target:
    svc = rng.choice(services)
    folder = os.path.join(root, "services", svc, "logs", "%02d" % (n % 7))
    os.makedirs(folder, exist_ok=True)
    size = min(rng.choice([64 << 10, 512 << 10, 4 << 20, 16 << 20, 32 << 20]), target - total)
    lines, written = [], 0
    while written < size:
        chunk = rng.choices(pool, k=4096)
        lines.extend(chunk)
        written += sum(map(len, chunk))
    data = "".join(lines)[:size]
    with open(os.path.join(folder, "%s-%05d.log" % (svc, n)), "w") as f:
        f.write(data)
    total += len(data)
    n += 1
PY
  touch "$dir/.complete"
}

# Runs a command under GNU time -v; prints "<seconds> <peak RSS KiB>".
measure() {
  local report=$out/time.txt
  /usr/bin/time -v -o "$report" "$@" >/dev/null
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i] }
    /Maximum resident set size/ { rss = $2 }
    END { printf "%.3f %d\n", s, rss }' "$report"
}

best_of() {  # best time over $runs runs; RSS of that run
  local best="" line
  for _ in $(seq "$runs"); do
    line=$(measure "$@")
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then best=$line; fi
  done
  echo "$best"
}

printf "%-9s %12s %12s %8s %14s %14s %12s %12s\n" tree "ours MB/s" "tar MB/s" ratio "ours peak RSS" "tar peak RSS" "ours .gz" "tar .gz"
for mib in $sizes; do
  tree=$cache/logs-${mib}MiB
  if [ ! -f "$tree/.complete" ]; then
    echo "generating $tree ..." >&2
    generate_tree "$tree" "$mib"
  fi
  bytes=$(find "$tree" -type f -name '*.log' -printf '%s\n' | awk '{ s += $1 } END { print s }')
  tar -cf - -C "$cache" "logs-${mib}MiB" >/dev/null  # both runs read from the page cache

  read -r ours_s ours_rss < <(best_of "$ours_bin" "$tree" "$out/ours.tar.gz")
  read -r tar_s tar_rss < <(best_of tar -czf "$out/tar.tar.gz" -C "$cache" "logs-${mib}MiB")
  ours_gz=$(stat -c %s "$out/ours.tar.gz")
  tar_gz=$(stat -c %s "$out/tar.tar.gz")
  awk -v b="$bytes" -v os="$ours_s" -v ts="$tar_s" -v orss="$ours_rss" -v trss="$tar_rss" -v og="$ours_gz" \
      -v tg="$tar_gz" -v name="${mib}MiB" 'BEGIN {
    o = b / 1e6 / os; t = b / 1e6 / ts
    printf "%-9s %12.1f %12.1f %8.2f %11.1f MiB %11.1f MiB %9.1f MiB %9.1f MiB\n", name, o, t, o / t,
           orss / 1024, trss / 1024, og / 1048576, tg / 1048576 }'
done
echo "ratio = ours / tar -czf (higher is better; target >= 1.0). tar's RSS is its largest process (tar or gzip)."
