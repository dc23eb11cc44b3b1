#!/usr/bin/env bash
# Builds a static libcurl from Debian's own source package (so Debian's security patches come
# along) with only what the tool uses: HTTP and HTTPS over OpenSSL, Unix sockets, proxies, zlib.
# Debian's own libcurl.a needs Kerberos, LDAP, libssh2, nghttp2... which have no static archives.
#   scripts/static-curl.sh x86_64|arm64
# Prints the install prefix (include/, lib/libcurl.a). The build is kept under
# ${GVX_CACHE_DIR:-~/.cache/gvx-diagnostics}, keyed by the source version, the architecture and
# this script's options, so later release builds and CI runs on the machine reuse it.
# The machine's apt configuration is left alone: the source comes through a private sources
# list, lists folder and download cache.
set -euo pipefail
arch="${1:?usage: static-curl.sh x86_64|arm64}"
case "$arch" in
  x86_64) triplet=x86_64-linux-gnu ;;
  arm64) triplet=aarch64-linux-gnu ;;
  *) echo "static-curl: unknown architecture $arch" >&2; exit 2 ;;
esac

# The source version that Debian's libcurl on this machine was built from.
version="$(dpkg-query -W -f='${source:Version}' libcurl4-openssl-dev)"
configure_options=(
  --disable-shared --enable-static --with-pic
  --with-openssl --with-zlib --enable-http --enable-proxy --enable-unix-sockets
  --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict
  --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp
  --disable-gopher --disable-mqtt --disable-manual
  --without-libpsl --without-brotli --without-zstd --without-nghttp2 --without-ngtcp2
  --without-nghttp3 --without-libidn2 --without-librtmp --without-libssh2 --without-libssh
  --without-gssapi --without-libgsasl
  # The trust store is chosen at run time (the uploader looks where the host keeps it).
  --without-ca-bundle --without-ca-path
)
key="$(printf '%s\n' "$version" "$arch" "${configure_options[@]}" | sha256sum | cut -c1-12)"
cache="${GVX_CACHE_DIR:-$HOME/.cache/gvx-diagnostics}"
prefix="$cache/curl-$version-$arch-$key"
if [ -f "$prefix/lib/libcurl.a" ] && [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" "$apt_dir/prefs"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
EOF
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::Etc::Preferences=$apt_dir/none" -o "Dir::Etc::PreferencesParts=$apt_dir/prefs"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root" -q
)
echo "static-curl: fetching Debian's curl $version source" >&2
apt-get "${apt_options[@]}" update >&2
(cd "$work" && apt-get "${apt_options[@]}" source "curl=$version" >&2)
src="$(find "$work" -maxdepth 1 -type d -name 'curl-*' | head -n1)"
[ -n "$src" ] || { echo "static-curl: no source tree was unpacked" >&2; exit 1; }

cross=()
if [ "$arch" = arm64 ]; then
  cross=(--host="$triplet" CC="$triplet-gcc" AR="$triplet-ar" RANLIB="$triplet-ranlib")
fi
echo "static-curl: building for $arch" >&2
(
  cd "$src"
  # The last two patches of the series turn the tree into the GnuTLS and NSS flavours; Debian's
  # OpenSSL flavour is built without them, and so is this one.
  for patch in $(grep -v '^#' debian/patches/series | sed '/^$/d' | tail -n 2 | tac); do
    case "$patch" in
      *gnutls* | *nss*) patch -R -p1 -s <"debian/patches/$patch" ;;
      *) echo "static-curl: the series no longer ends with the GnuTLS and NSS patches ($patch)" >&2; exit 1 ;;
    esac
  done
  # Debian's patches touch the build files: regenerate configure as Debian's own build does.
  autoreconf -fi >"$work/autoreconf.log" 2>&1 || { tail -n 30 "$work/autoreconf.log" >&2; exit 1; }
  PKG_CONFIG_LIBDIR="/usr/lib/$triplet/pkgconfig:/usr/share/pkgconfig" CFLAGS="-O2 -fPIE" \
    ./configure --prefix="$prefix" "${cross[@]}" "${configure_options[@]}" >"$work/configure.log" 2>&1 \
    || { tail -n 30 "$work/configure.log" >&2; exit 1; }
  make -j "${GVX_JOBS:-2}" -C lib >"$work/make.log" 2>&1 || { tail -n 30 "$work/make.log" >&2; exit 1; }
  rm -rf "$prefix"
  make -C lib install >/dev/null
  make -C include install >/dev/null
  cp COPYING "$prefix/COPYING"
)
touch "$prefix/.complete"
echo "$prefix"
