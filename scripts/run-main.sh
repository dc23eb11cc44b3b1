#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the main job: a whole collection against a sample
# storage folder, leaving the bundle in /tmp/gvx-sample-out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
GVX_JOBS="${GVX_JOBS:-$(nproc)}" scripts/build.sh build -DGVX_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS=-O2

sample=/tmp/gvx-sample
out=/tmp/gvx-sample-out
runner=sample-runner
rm -rf "$sample" "$out"
mkdir -p "$sample/$runner/services/runners/containers/docker" "$out"
for service in coordinator proxy zookeeper; do
  mkdir -p "$sample/$runner/services/$service/logs"
  for i in 1 2 3; do
    echo "$(date -u +%FT%TZ) INFO $service sample record $i" >>"$sample/$runner/services/$service/logs/$service.log"
  done
done

build/gvx-diagnostics run --gvxHomeFolder "$sample" --tmpFolder "$out" --disableApiCalls
echo "bundle contents:"
tar -tzf "$out"/gvxdiag-"$runner"-*.tar.gz
