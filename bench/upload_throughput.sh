#!/usr/bin/env bash
# Upload throughput: a 1 GiB file sent by the upload run to a loopback stand-in service, against
# `curl -T` of the same file to the same service in the same run (ratio = curl's time / the
# upload's time; the target is >= 0.8), and the upload's peak memory against the bound of
# (workers + 1) x 50 MiB. The time of one SHA-256 pass over the file (openssl dgst) is shown
# too: the upload needs the whole file's digest before it may send any part.
#   bench/upload_throughput.sh [mebibytes]      (default 1024)
# Environment: GVX_BENCH_BUILD_DIR (default build-bench), GVX_JOBS (default 2),
# GVX_BENCH_RUNS (default 3; the best run of each sender counts).
set -euo pipefail
cd "$(dirname "$0")/.."
mib="${1:-1024}"
runs="${GVX_BENCH_RUNS:-3}"
dir="${GVX_BENCH_BUILD_DIR:-build-bench}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGVX_BUILD_BENCH=ON -DGVX_BUILD_TESTS=OFF >/dev/null
ninja -C "$dir" -j "${GVX_JOBS:-2}" upload_standin upload_client >/dev/null
standin="$(pwd)/$dir/bench/upload_standin"
client="$(pwd)/$dir/bench/upload_client"

tmp="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# Random bytes, read once so that both senders find the file in the page cache.
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$tmp/file.bin"
cat "$tmp/file.bin" >/dev/null

"$standin" >"$tmp/port" &
server=$!
for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$tmp/port")"

# "seconds peak-KiB" of one command, from /usr/bin/time -v.
measure() {
  /usr/bin/time -v -o "$tmp/time" "$@" >/dev/null 2>"$tmp/err" || { cat "$tmp/err" >&2; return 1; }
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
    /Maximum resident set size/ { m = $2 }
    END { printf "%.2f %d\n", s, m }' "$tmp/time"
}
best() { sort -n | head -1; }

workers=$(nproc)
cd "$tmp"
: >curl.txt
: >upload.txt
for i in $(seq "$runs"); do
  measure curl -sS -o /dev/null -H "Expect:" -T file.bin "$url/api/uploads/bench-curl" >>curl.txt
  GVX_UPLOAD_URL="$url" measure "$client" file.bin "bench-$i" >>upload.txt
done
digest=$(measure openssl dgst -sha256 file.bin | awk '{print $1}')

read -r curl_s curl_kib < <(best <curl.txt)
read -r up_s up_kib < <(best <upload.txt)
rate() { awk -v mib="$mib" -v s="$1" 'BEGIN { printf "%.0f", (s > 0 ? mib / s : 0) }'; }
echo "file: $mib MiB of random bytes, $workers workers, best of $runs runs"
echo "curl -T:       $curl_s s ($(rate "$curl_s") MiB/s), peak RSS $((curl_kib / 1024)) MiB"
echo "upload run:    $up_s s ($(rate "$up_s") MiB/s), peak RSS $((up_kib / 1024)) MiB" \
     "(bound: ($workers + 1) x 50 MiB = $(((workers + 1) * 50)) MiB plus a small constant)"
echo "one SHA-256 pass over the file: $digest s"
awk -v c="$curl_s" -v u="$up_s" 'BEGIN { printf "throughput ratio (curl time / upload time): %.2f (target >= 0.8)\n", (u > 0 ? c / u : 0) }'
