#!/usr/bin/env bash
# Configures and builds the project.
#   scripts/build.sh [build-dir] [extra cmake arguments...]
# The default build directory is build/ (g++, release with debug information).
# Compiles go through ccache when it is installed: CI runs on the machine that built last, so a
# warm cache turns most of its compiles into lookups.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
jobs="${GVX_JOBS:-$(nproc)}"
launcher=()
if command -v ccache >/dev/null; then
  # Paths are rewritten relative to the build folder, so clones at other places share entries;
  # the sloppiness settings let precompiled headers be cached.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$PWD")}"
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
