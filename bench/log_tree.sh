# Shared by the bundling benchmarks (source it): generates a tree of service log folders once.
#
#   ensure_log_tree DIR MIB   # generates DIR with MIB MiB of logs unless DIR/.complete exists
#
# Files of 64 KiB to 32 MiB of log lines drawn from a pool of distinct lines, so that gzip sees
# text as repetitive as real logs but no long verbatim repeats. The same size gives the same tree.

generate_log_tree() {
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

ensure_log_tree() {
  local dir=$1 mib=$2
  if [ ! -f "$dir/.complete" ]; then
    echo "generating $dir ..." >&2
    generate_log_tree "$dir" "$mib"
  fi
}
