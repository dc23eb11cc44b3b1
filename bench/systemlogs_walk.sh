#!/usr/bin/env bash
# The system logs collector's walk and selection against `find` with an equivalent -regex, over
# the same generated storage folder, in the same run: 100,000 files in 5,000 folders, 1% of them
# selected (files below "logs" folders). Prints both times and their ratio (target: at most 1.5).
#
#   bench/systemlogs_walk.sh
#   RUNS=5 bench/systemlogs_walk.sh
#
# It also times the same selection on a plain walk that follows every link unexamined (the walk
# before links were examined and checked), to show what those checks cost: whole processes,
# best of RUNS each, target at most 5% slower.
#
# The tree is generated once and kept in $BENCH_CACHE (default /tmp/gvx-bench-trees).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build-bench}
cache=${BENCH_CACHE:-/tmp/gvx-bench-trees}
runs=${RUNS:-3}
tree=$cache/storage-100k-5k

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGVX_BUILD_BENCH=ON -DGVX_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" -j2 systemlogs_walk >/dev/null
ours="$build/bench/systemlogs_walk"

if [ ! -f "$tree/.complete" ]; then
  echo "generating $tree" >&2
  rm -rf "$tree" && mkdir -p "$tree"
  python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
# 5,000 folders of 20 files in 50 groups; one folder of each group is named "logs", so 1% of
# the files are selected.
for g in range(50):
    for i in range(100):
        folder = os.path.join(root, "services", "svc-%02d" % g, "logs" if i == 0 else "data-%03d" % i)
        os.makedirs(folder, exist_ok=True)
        for j in range(20):
            with open(os.path.join(folder, "file-%02d.%s" % (j, "log" if i == 0 else "dat")), "w") as f:
                f.write("x\n")
PY
  touch "$tree/.complete"
fi

# The same selection as the collector's expression; -L follows links as the collector's walk does.
find_cmd=(find -L "$tree" ! -type d -regextype posix-extended
          -regex '.*/logs/.*|.*ensemble-state-file.json|.*stunnel.conf|.*replicated.cfg.dynamic')

want=$("${find_cmd[@]}" | wc -l)
got=$("$ours" "$tree")
if [ "$want" != "$got" ]; then
  echo "selection differs: find $want, ours $got" >&2
  exit 1
fi

best() {  # best wall time of $runs runs, in seconds
  local best=""
  for _ in $(seq "$runs"); do
    local s e t
    s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

ours_t=$(best "$ours" "$tree")
find_t=$(best "${find_cmd[@]}")
printf 'selected %s of 100000 files\nours %.3fs  find %.3fs  ratio %.2f (target <= 1.5)\n' \
  "$got" "$ours_t" "$find_t" "$(echo "$ours_t / $find_t" | bc -l)"
plain=$("$ours" --plain-walk "$tree")
if [ "$plain" != "$got" ]; then
  echo "selection differs: plain walk $plain, ours $got" >&2
  exit 1
fi
plain_t=$(best "$ours" --plain-walk "$tree")
printf 'plain walk %.3fs  checked walk %.3fs  checked/plain %.3f (target <= 1.05)\n' \
  "$plain_t" "$ours_t" "$(echo "$ours_t / $plain_t" | bc -l)"

