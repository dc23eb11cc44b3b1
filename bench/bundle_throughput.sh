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
# shellcheck source=bench/log_tree.sh
source "$repo/bench/log_tree.sh"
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
  ensure_log_tree "$tree" "$mib"
  bytes=$(find "$tree" -type f -name '*.log' -printf '%s\n' | awk '{ s += $1 } END { print s }')
  # Both runs read from the page cache (through cat: GNU tar writing to /dev/null skips the contents).
  tar -cf - -C "$cache" "logs-${mib}MiB" | cat >/dev/null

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
