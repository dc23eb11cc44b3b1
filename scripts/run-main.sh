#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the main job: a whole collection against the
# simulated host (an in-memory platform storage folder, canned commands, a canned coordinator
# API, an empty Docker Engine). The bundle is exported to /tmp/gvx-simulated-run, listed and
# analyzed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
GVX_JOBS="${GVX_JOBS:-$(nproc)}" scripts/build.sh build -DGVX_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS=-O2

out=/tmp/gvx-simulated-run
rm -rf "$out"
mkdir -p "$out"
program="$PWD/build/gvx-diagnostics"
# The simulated coordinator accepts any password; the variable keeps the run from prompting.
(cd "$out" && GVX_API_PASSWORD=simulated "$program" run --simulated --username admin </dev/null)
echo "bundle contents:"
tar -tzvf "$out"/gvxdiag-abc-*.tar.gz
echo "analysis of the bundle:"
"$program" analyze "$out"/gvxdiag-abc-*.tar.gz
