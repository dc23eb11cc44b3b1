#!/usr/bin/env bash
# A whole `run` of the program on a storage folder holding 512 MiB of service logs, against
# `tar -czf` and `tar -cf - | pigz -p N` on the same folder (N = the number of compression
# workers the run starts: the processors this shell may use, at most 4), rounds interleaved.
# Prints the medians of wall time, CPU seconds (user + system) and peak memory, the ratios, and
# the bundle sizes.
#
#   bench/run_throughput.sh
#   ROUNDS=5 MIB=256 GVX_BINARY=build/gvx-diagnostics bench/run_throughput.sh
#
# The run's compression workers lower their priority to nice 10; on a busy machine they then
# yield to everything else. THEIRS_NICE=10 runs tar and pigz at that priority too, for a
# comparison on equal terms there.
#
# Without GVX_BINARY the program is built (Release) in $BUILD_DIR (default build-bench).
# The folder is generated once and kept in $BENCH_CACHE (default /tmp/gvx-bench-trees).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/log_tree.sh
source "$repo/bench/log_tree.sh"
build=${BUILD_DIR:-$repo/build-bench}
cache=${BENCH_CACHE:-/tmp/gvx-bench-trees}
mib=${MIB:-512}
rounds=${ROUNDS:-3}
theirs_nice=${THEIRS_NICE:-0}
out=$(mktemp -d /tmp/gvx-bench-out-XXXXXX)
trap 'rm -rf "$out"' EXIT

install_missing() {  # command package
  if ! command -v "$1" >/dev/null; then
    echo "installing $2" >&2
    if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
    $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$2" >/dev/null
  fi
}
[ -x /usr/bin/time ] || install_missing /usr/bin/time time
install_missing pigz pigz

if [ -n "${GVX_BINARY:-}" ]; then
  ours=$(cd "$(dirname "$GVX_BINARY")" && pwd)/$(basename "$GVX_BINARY")
else
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGVX_BUILD_TESTS=OFF >/dev/null
  ninja -C "$build" -j2 gvx-diagnostics >/dev/null
  ours=$build/gvx-diagnostics
fi

# The storage folder as the program expects it: one runner whose services hold the logs.
storage=$cache/run-storage-${mib}MiB
ensure_log_tree "$storage/runner-a" "$mib"
mkdir -p "$storage/runner-a/services/runners/containers/docker"
workers=$(nproc)
[ "$workers" -gt 4 ] && workers=4
bytes=$(find "$storage" -type f -name '*.log' -printf '%s\n' | awk '{ s += $1 } END { print s }')
# Every contender reads from the page cache. Through cat: GNU tar writing to /dev/null itself
# skips reading the contents.
tar -cf - -C "$storage" . | cat >/dev/null

# Runs a command under GNU time; appends "<wall s> <cpu s> <peak RSS KiB>" to the file $1.
measure() {
  local into=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$out/time.txt" "$@" >/dev/null 2>"$out/stderr.txt" || {
    echo "failed: $*" >&2
    cat "$out/stderr.txt" >&2
    exit 1
  }
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$out/time.txt" >>"$into"
}

: >"$out/ours" && : >"$out/tar" && : >"$out/pigz"
for round in $(seq "$rounds"); do
  echo "round $round of $rounds (load average $(cut -d' ' -f1-3 /proc/loadavg))" >&2
  rm -rf "$out/bundle" && mkdir "$out/bundle"
  # No file of the folder is left out for its age, however long ago it was generated.
  measure "$out/ours" "$ours" run -f "$storage" -t "$out/bundle" --disableApiCalls -i 87600h
  ours_gz=$(find "$out/bundle" -name '*.tar.gz' -printf '%s\n' | head -n1)
  rm -rf "$out/bundle"
  measure "$out/tar" nice -n "$theirs_nice" tar -czf "$out/tar.tar.gz" -C "$storage" .
  measure "$out/pigz" nice -n "$theirs_nice" bash -c 'tar -cf - -C "$1" . | pigz -p "$2" >"$3"' _ "$storage" "$workers" "$out/pigz.tar.gz"
done
tar_gz=$(stat -c %s "$out/tar.tar.gz")
pigz_gz=$(stat -c %s "$out/pigz.tar.gz")

median() {  # file column
  sort -n -k"$2,$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
read -r ow oc om tw tc tm pw pc pm < <(echo "$(median "$out/ours" 1) $(median "$out/ours" 2) $(median "$out/ours" 3)" \
  "$(median "$out/tar" 1) $(median "$out/tar" 2) $(median "$out/tar" 3)" \
  "$(median "$out/pigz" 1) $(median "$out/pigz" 2) $(median "$out/pigz" 3)")

awk -v b="$bytes" -v n="$workers" -v r="$rounds" -v ow="$ow" -v oc="$oc" -v om="$om" -v tw="$tw" -v tc="$tc" \
    -v tm="$tm" -v pw="$pw" -v pc="$pc" -v pm="$pm" -v og="$ours_gz" -v tg="$tar_gz" -v pg="$pigz_gz" \
    -v tn="$theirs_nice" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN {
  printf "%.0f MiB of logs, %d workers, median of %d interleaved rounds, tar and pigz at nice %d, load average now %s\n",
         b / 1048576, n, r, tn, load
  printf "%-22s %9s %9s %12s %12s\n", "", "wall s", "CPU s", "peak RSS", "bundle"
  printf "%-22s %9.2f %9.2f %8.1f MiB %8.1f MiB\n", "ours (run)", ow, oc, om / 1024, og / 1048576
  printf "%-22s %9.2f %9.2f %8.1f MiB %8.1f MiB\n", "tar -czf", tw, tc, tm / 1024, tg / 1048576
  printf "%-22s %9.2f %9.2f %8.1f MiB %8.1f MiB\n", "tar | pigz -p " n, pw, pc, pm / 1024, pg / 1048576
  printf "speed-up (their wall / ours): %.2fx over tar -czf, %.2fx over pigz (target >= 1.2, aim 1.5)\n", tw / ow, pw / ow
  printf "CPU seconds ours / tar -czf: %.2f (target <= 0.6); ours / pigz: %.2f\n", oc / tc, oc / pc
  printf "bundle size ours / tar -czf: %.3f (target <= 1.01); peak memory ours %.1f MiB (target <= 64)\n", og / tg, om / 1024
}'
