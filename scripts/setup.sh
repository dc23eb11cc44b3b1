#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, test and benchmark.
# Idempotent: only packages that are missing are installed. Run as root (or with sudo available).
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libcli11-dev libre2-dev
  libarchive-dev zlib1g-dev libdeflate-dev libfmt-dev libspdlog-dev libgoogle-perftools-dev ccache
)
test_packages=(
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev python3 openssl tar gzip
  # the house style's checks (scripts/check-style.sh)
  clang-format-14 clang-tidy-14
  # a Docker-API engine for the Docker client's integration tests (scripts/services/podman.sh)
  podman runc busybox-static curl
  # FUSE, for whole runs against a folder whose writes, closes or reads fail (tests/testsupport/fault_fs)
  libfuse3-dev
  # a real browser for the analysis report's page (tests/analyze/*_itest.cpp)
  chromium
)

# The static release: Debian's static archives for both architectures, the cross compiler, the
# tools that rebuild libcurl from Debian's source package, and qemu to run the arm64 binary.
release_packages=(
  dpkg-dev autoconf automake libtool file
  g++-aarch64-linux-gnu qemu-user-static
  libssl-dev:arm64 zlib1g-dev:arm64 libre2-dev:arm64 libarchive-dev:arm64 libdeflate-dev:arm64
  libc6-dev:arm64 libstdc++-12-dev:arm64
)

wanted=("${build_packages[@]}")
for option in "$@"; do
  case "$option" in
    --with-tests) wanted+=("${test_packages[@]}") ;;
    --with-release) wanted+=("${release_packages[@]}") ;;
    *) echo "setup: unknown option $option" >&2; exit 2 ;;
  esac
done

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
# The arm64 archives install beside the machine's own (multiarch).
if printf '%s\n' "${missing[@]}" | grep -q ':arm64$' && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${sudo_cmd[@]}" dpkg --add-architecture arm64
fi
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -o DPkg::Lock::Timeout=600 -y -qq --no-install-recommends "${missing[@]}"
