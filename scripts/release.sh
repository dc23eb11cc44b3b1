#!/usr/bin/env bash
# Builds the release: one statically linked gvx-diagnostics that starts on any Linux host,
# packed with the README and the licence notices of everything linked into it.
#   scripts/release.sh [--arch x86_64|arm64]
# Writes dist/gvx-diagnostics-<version>-linux-<arch>.tar.gz and its .sha256, and prints the
# stripped binary's size. Builds in build-release-<arch>/ through ccache; libcurl is built once
# per Debian version from Debian's source package and cached (scripts/static-curl.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
arch=x86_64
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) arch="${2:-}"; shift 2 || true ;;
    --arch=*) arch="${1#--arch=}"; shift ;;
    *) echo "usage: scripts/release.sh [--arch x86_64|arm64]" >&2; exit 2 ;;
  esac
done
case "$arch" in
  x86_64) triplet=x86_64-linux-gnu; toolchain=(-DCMAKE_CXX_COMPILER=g++) ;;
  arm64) triplet=aarch64-linux-gnu; toolchain=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake") ;;
  *) echo "release: unknown architecture '$arch' (x86_64 or arm64)" >&2; exit 2 ;;
esac
started=$SECONDS

scripts/setup.sh --with-release
curl_prefix="$(scripts/static-curl.sh "$arch")"

# Debian's own libcurl headers where they are the same as the built ones: with the compiler
# and flags of the g++ test build (scripts/test.sh), every compile is then a ccache hit of it.
curl_include="$curl_prefix/include"
if diff -rq "$curl_prefix/include/curl" "/usr/include/$triplet/curl" >/dev/null 2>&1; then
  curl_include="/usr/include/$triplet"
fi

dir="build-release-$arch"
GVX_JOBS="${GVX_JOBS:-$(nproc)}" scripts/build.sh "$dir" "${toolchain[@]}" \
  -DGVX_STATIC_RELEASE=ON -DGVX_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O2 \
  -DCURL_INCLUDE_DIR="$curl_include" -DCURL_LIBRARY="$curl_prefix/lib/libcurl.a"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")"
name="gvx-diagnostics-$version-linux-$arch"
stage="$dir/stage/$name"
rm -rf "$dir/stage"
mkdir -p "$stage/licenses" dist
"$triplet-strip" -o "$stage/gvx-diagnostics" "$dir/gvx-diagnostics"

# Nothing may be loaded at run time: no interpreter, no shared library.
description="$(file -b "$stage/gvx-diagnostics")"
case "$description" in
  *"static-pie linked"* | *"statically linked"*) ;;
  *) echo "release: the binary is not statically linked: $description" >&2; exit 1 ;;
esac
if "$triplet-readelf" -d "$stage/gvx-diagnostics" | grep -q NEEDED; then
  echo "release: the binary still needs shared libraries" >&2
  exit 1
fi

# The licence notice of every package whose code is linked in or compiled in from headers.
linked=(
  "/usr/lib/$triplet/libc.a" "/usr/lib/gcc-cross/$triplet/12/libstdc++.a"
  "/usr/lib/gcc/$triplet/12/libstdc++.a" "/usr/lib/$triplet/libssl.a" "/usr/lib/$triplet/libz.a"
  "/usr/lib/$triplet/libre2.a" "/usr/lib/$triplet/libarchive.a" "/usr/lib/$triplet/libdeflate.a"
  /usr/include/fmt/format.h /usr/include/spdlog/spdlog.h /usr/include/nlohmann/json.hpp
  /usr/include/CLI/CLI.hpp
)
for f in "${linked[@]}"; do
  [ -e "$f" ] || continue
  package="$(dpkg -S "$f" | head -n1 | cut -d: -f1)"
  cp -L "/usr/share/doc/$package/copyright" "$stage/licenses/$package.copyright"
done
cp "$curl_prefix/COPYING" "$stage/licenses/curl.copyright"
cp README.md "$stage/"
(cd "$stage" && sha256sum gvx-diagnostics >gvx-diagnostics.sha256)

# Reproducible packing: names sorted, no build machine owners, times of the last commit.
epoch="$(git log -1 --format=%ct 2>/dev/null || date +%s)"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -C "$dir/stage" -cf - "$name" \
  | gzip -9n >"dist/$name.tar.gz"
(cd dist && sha256sum "$name.tar.gz" >"$name.tar.gz.sha256")

size=$(stat -c %s "$stage/gvx-diagnostics")
echo "release: $description"
awk -v s="$size" 'BEGIN { printf "release: stripped binary %d bytes (%.1f MiB)\n", s, s / 1048576 }' 
echo "release: dist/$name.tar.gz ($(cut -c1-16 "dist/$name.tar.gz.sha256")...) in $((SECONDS - started)) s"
