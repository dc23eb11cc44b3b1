#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++-14 (AddressSanitizer and UBSan on) and runs each in
# turn, one after the other.
#   scripts/fuzz.sh [seconds-per-target] [target...]
# Default: 600 seconds for every target in fuzz/. The corpus grows in fuzz/corpus/<target>/
# (not committed); it starts from fuzz/seeds/<target>/ and tests/fixtures/fuzz_regressions/<target>/.
# Inputs that crash, hang or leak are copied to tests/fixtures/fuzz_regressions/<target>/, which a
# unit test of the target's library replays through the same property check.
# Environment: GVX_FUZZ_BUILD_DIR (default build-fuzz), GVX_JOBS (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzzer.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
dir="${GVX_FUZZ_BUILD_DIR:-build-fuzz}"
jobs="${GVX_JOBS:-2}"

CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DGVX_BUILD_FUZZERS=ON -DGVX_BUILD_TESTS=OFF -DGVX_SANITIZE=address \
  -DGVX_PRECOMPILED_HEADERS=OFF >/dev/null
ninja -C "$dir" -j "$jobs" "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
status=0
for t in "${targets[@]}"; do
  corpus="fuzz/corpus/$t"
  seeds="fuzz/seeds/$t"
  regressions="tests/fixtures/fuzz_regressions/$t"
  artifacts="$(mktemp -d)"
  mkdir -p "$corpus" "$seeds" "$regressions"
  dict=()
  case "$t" in redact_*) dict=(-dict=fuzz/redact.dict) ;; esac
  echo "=== $t: ${seconds}s ==="
  if ! "$dir/fuzz/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
      "${dict[@]}" -artifact_prefix="$artifacts/" "$corpus" "$seeds" "$regressions"; then
    status=1
  fi
  # Slow-unit reports are left out: on a shared machine they measure the load, not the input.
  failing=("$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*)
  for f in "${failing[@]}"; do
    [ -e "$f" ] || continue
    mkdir -p "$regressions"
    cp "$f" "$regressions"/
    echo "$t: kept failing input $regressions/$(basename "$f")" >&2
    status=1
  done
  rm -rf "$artifacts"
done
exit "$status"
