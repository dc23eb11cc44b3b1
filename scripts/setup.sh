#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, test and benchmark.
# Idempotent: only packages that are missing are installed. Run as root (or with sudo available).
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libcli11-dev libre2-dev
  libarchive-dev zlib1g-dev libfmt-dev libspdlog-dev libgoogle-perftools-dev ccache
)
test_packages=(
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev python3 openssl tar gzip
  # a Docker-API engine for the Docker client's integration tests (scripts/services/podman.sh)
  podman runc busybox-static curl
  # a real browser for the analysis report's page (tests/analyze/*_itest.cpp)
  chromium
)

wanted=("${build_packages[@]}")
if [ "${1:-}" = "--with-tests" ]; then
  wanted+=("${test_packages[@]}")
fi

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
