#!/usr/bin/env bash
# The Docker collector's five statistics passes over 50 containers against a stand-in Engine that
# answers each sample after 100 ms: prints the measured time against the 0.5 s ideal and their
# ratio (target: at most 1.5). A serial sampler would take 25 s.
#
#   bench/docker_stats_passes.sh
#   CONTAINERS=200 DELAY_MS=50 bench/docker_stats_passes.sh
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build-bench}

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGVX_BUILD_BENCH=ON -DGVX_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" -j2 docker_stats_passes >/dev/null
"$build/bench/docker_stats_passes" "${CONTAINERS:-50}" "${DELAY_MS:-100}"
