#!/bin/sh
# Metrics export throughput and memory.
#
# Exports pages of 5,000 documents of about 1 KiB from a loopback stand-in up to the size
# limit, and prints the export's uncompressed throughput as a ratio against gzip -1 compressing
# the same bulk text on this machine in the same run (target: at least 0.5). Peak memory is
# printed for a short and a long export; it should stay near one page's size (a few MiB for
# the answer, its parsed form and the collected text) whatever the number of pages.
#
#   bench/metrics_export.sh [build-dir]     (default: build-bench-metrics, configured here)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench-metrics}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGVX_BUILD_BENCH=ON -DGVX_BUILD_TESTS=OFF \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
fi
ninja -C "$build" -j2 metrics_export >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {  # pages -> prints the program's report into $work/report-<pages>
    "$build/bench/metrics_export" "$1" "$work/bulk-$1.json" >"$work/report-$1"
}
value() { awk -v k="$2" '$1 == k { print $2 }' "$work/report-$1"; }

run 2    # peak memory of the export itself: the stand-in runs in a child process
run 12   # past the size limit: the export stops at 52430000 bytes

bytes=$(value 12 exported_bytes)
export_s=$(value 12 export_seconds)
start=$(date +%s.%N)
gzip -1 -c "$work/bulk-12.json" >/dev/null
end=$(date +%s.%N)
gzip_s=$(echo "$end - $start" | bc -l)

echo "collector result:        $(sed -n 's/^result //p' "$work/report-12")"
printf 'exported bytes:          %s\n' "$bytes"
printf 'export:                  %.3f s  (%.1f MB/s)\n' "$export_s" "$(echo "$bytes / $export_s / 1000000" | bc -l)"
printf 'gzip -1 same bytes:      %.3f s  (%.1f MB/s)\n' "$gzip_s" "$(echo "$bytes / $gzip_s / 1000000" | bc -l)"
printf 'throughput ratio:        %.2f  (target >= 0.5)\n' "$(echo "$gzip_s / $export_s" | bc -l)"
printf 'one page:                %.1f MiB\n' "$(echo "$(value 12 page_bytes) / 1048576" | bc -l)"
printf 'peak memory, 2 pages:    %.1f MiB\n' "$(echo "$(value 2 peak_rss_kib) / 1024" | bc -l)"
printf 'peak memory, 12 pages:   %.1f MiB\n' "$(echo "$(value 12 peak_rss_kib) / 1024" | bc -l)"
