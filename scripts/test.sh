#!/usr/bin/env bash
# Sets up what is missing, checks the layering and the house style, builds and runs every test:
# the g++ build, then the same tests under AddressSanitizer+UndefinedBehaviorSanitizer and
# ThreadSanitizer (clang 14).
#   scripts/test.sh            all of it
#   GVX_TEST_BUILDS="gcc" scripts/test.sh   only the named builds (gcc, asan, tsan)
# Tests are switched on in every build folder it uses, whatever configured the folder before
# (scripts/run-main.sh configures build/ without them), and a build that ran no test fails.
# With CI=true a peer whose service cannot start fails the run, and so do the tests that need it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --with-tests
builds="${GVX_TEST_BUILDS:-gcc asan tsan}"
jobs="${GVX_JOBS:-$(nproc)}"

# Integration tests need real peers; each service script prints the environment the tests read.
services=()
peers_missing=0
cleanup() {
  for s in "${services[@]}"; do "$s" stop >/dev/null 2>&1 || true; done
}
trap cleanup EXIT
for s in scripts/services/*.sh; do
  [ -x "$s" ] || continue
  if out=$("$s" start); then
    services+=("$s")
    eval "$out"
  elif [ "${CI:-}" = true ]; then
    echo "test: $s could not start its service; with CI=true its integration tests fail" >&2
    peers_missing=1
  else
    echo "test: $s could not start its service; its integration tests will be skipped" >&2
  fi
done

run_tests() {
  local dir="$1"
  shift
  GVX_JOBS="$jobs" scripts/build.sh "$dir" "$@" -DGVX_BUILD_TESTS=ON
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" --timeout 600
}

# Full debug information costs more build time than everything else together on small
# machines: the g++ build goes without it, the sanitizer builds keep line tables only, which is
# enough for their reports to name files and lines.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_COMPILER=clang++-14 "-DCMAKE_CXX_FLAGS=-O1 -gline-tables-only")

status=$peers_missing
echo "=== layers ==="
python3 scripts/check-layers.py || status=1
echo "=== style ==="
scripts/check-style.sh || status=1
ran=0
for b in $builds; do
  echo "=== $b build ==="
  ran=$((ran + 1))
  case "$b" in
    gcc) run_tests build -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS=-O2 || status=1 ;;
    asan)
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_tests build-asan "${sanitizer_flags[@]}" -DGVX_SANITIZE=address \
        || status=1 ;;
    tsan)
      TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" \
        run_tests build-tsan "${sanitizer_flags[@]}" -DGVX_SANITIZE=thread \
        || status=1 ;;
    *) echo "unknown build $b" >&2; status=1 ;;
  esac
done
if [ "$ran" -eq 0 ]; then
  echo "test: GVX_TEST_BUILDS named no build: no test ran" >&2
  status=1
fi
exit $status
