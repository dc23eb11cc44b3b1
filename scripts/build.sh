#!/usr/bin/env bash
# Configures and builds the project.
#   scripts/build.sh [build-dir] [extra cmake arguments...]
# The default build directory is build/ (g++, release with debug information).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
jobs="${GVX_JOBS:-$(nproc)}"
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
