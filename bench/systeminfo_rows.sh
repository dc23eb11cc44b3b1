#!/usr/bin/env bash
# The system information collector's wall time against its slowest command: the rows run at
# once, so the whole should take about as long as the slowest row, not the sum of all rows.
# Prints the three times and the ratio of the whole to the slowest row (target: at most 1.3).
#
#   bench/systeminfo_rows.sh [storage folder]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build-bench}
storage=${1:-/tmp}
scratch=$(mktemp -d /tmp/gvx-bench-rows-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGVX_BUILD_BENCH=ON -DGVX_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" -j2 systeminfo_rows >/dev/null

read -r slowest sum documents together children self < <("$build/bench/systeminfo_rows" "$storage" "$scratch" | tail -1)
cpus=$(nproc)
printf 'slowest row %.3fs  all rows one by one %.3fs  documents %.3fs  whole collection %.3fs\n' \
  "$slowest" "$sum" "$documents" "$together"
printf 'processor time of the whole: commands %.3fs, this process %.3fs, on %d processors\n' "$children" "$self" "$cpus"
printf 'ratio of the whole to the slowest row %.2f (target <= 1.3)\n' "$(echo "$together / $slowest" | bc -l)"
printf 'ratio of the rows alone to the slowest row %.2f\n' "$(echo "($together - $documents) / $slowest" | bc -l)"
# The least the whole can take here: its slowest row, or the commands' processor time shared
# out over every processor, whichever is longer.
floor=$(echo "f = $children / $cpus; if (f < $slowest) f = $slowest; f" | bc -l)
printf 'ratio of the whole to that floor (%.3fs) %.2f\n' "$floor" "$(echo "$together / $floor" | bc -l)"
