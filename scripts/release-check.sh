#!/usr/bin/env bash
# Checks a release tarball the way a customer's host meets it: the binary alone in an empty root
# (itself, /tmp, /etc/passwd, /etc/group, /etc/hosts; no loader, no shared library, no locale,
# no NSS module, no CA certificates), entered with chroot.
#   scripts/release-check.sh [--arch x86_64|arm64]     (after scripts/release.sh with the same arch)
# arm64 runs under qemu-aarch64-static, copied into the root as the only other file.
# Prints one line per check and "N passed, N failed" at the end; fails when any check failed.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=x86_64
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) arch="${2:-}"; shift 2 || true ;;
    --arch=*) arch="${1#--arch=}"; shift ;;
    *) echo "usage: scripts/release-check.sh [--arch x86_64|arm64]" >&2; exit 2 ;;
  esac
done
version="$(sed -n 's/^project(gvx-diagnostics VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
name="gvx-diagnostics-$version-linux-$arch"
tarball="dist/$name.tar.gz"
[ -f "$tarball" ] || { echo "release-check: no $tarball (run scripts/release.sh --arch $arch)" >&2; exit 1; }

work="$(mktemp -d)"
standin_pid=""
cleanup() {
  if [ -n "$standin_pid" ]; then kill "$standin_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
check() {  # check "what" command...: one line per check
  local what="$1"
  shift
  if "$@" >"$work/check.out" 2>&1; then
    passed=$((passed + 1))
    echo "ok      $what"
  else
    failed=$((failed + 1))
    echo "FAILED  $what"
    sed 's/^/        /' "$work/check.out" | tail -n 20
  fi
}

(cd dist && sha256sum --quiet -c "$name.tar.gz.sha256")
tar -xzf "$tarball" -C "$work"
(cd "$work/$name" && sha256sum --quiet -c gvx-diagnostics.sha256)

# The empty root. Owner names that no build machine has show that the names in the bundle come
# from this root's own files; the upload service's name resolves only through its /etc/hosts.
root="$work/root"
mkdir -p "$root/tmp" "$root/etc"
chmod 1777 "$root/tmp"
cp "$work/$name/gvx-diagnostics" "$root/gvx-diagnostics"
echo "gvxcheck:x:0:0:release check:/tmp:/gvx-diagnostics" >"$root/etc/passwd"
echo "gvxcheckers:x:0:" >"$root/etc/group"
printf '127.0.0.1 localhost\n127.0.0.1 upload.gvx-release-check.test\n' >"$root/etc/hosts"
# env -i runs it with the root's PATH, so it is named by its full path here.
chroot="$(command -v chroot)"
runner=()
if [ "$arch" = arm64 ]; then
  cp "$(command -v qemu-aarch64-static)" "$root/qemu-aarch64-static"
  runner=(/qemu-aarch64-static)
fi

# Runs the binary inside the root with no environment but the VAR=value words it is given first.
tool() {
  local vars=(PATH=/)
  while [ $# -gt 0 ] && [[ "$1" =~ ^[A-Z_]+= ]]; do
    vars+=("$1")
    shift
  done
  env -i "${vars[@]}" "$chroot" "$root" "${runner[@]}" /gvx-diagnostics "$@" </dev/null
}

expect_output() {  # expect_output PATTERN command...: succeeds and says PATTERN
  local pattern="$1"
  shift
  "$@" >"$work/out" 2>&1 || { cat "$work/out"; return 1; }
  grep -q -- "$pattern" "$work/out" || { cat "$work/out"; echo "(no '$pattern' in the output)"; return 1; }
}
expect_failure() {  # expect_failure STATUS PATTERN command...: ends with STATUS and says PATTERN
  local status="$1" pattern="$2" rc=0
  shift 2
  "$@" >"$work/out" 2>&1 || rc=$?
  [ "$rc" = "$status" ] || { cat "$work/out"; echo "(status $rc, not $status)"; return 1; }
  grep -q -- "$pattern" "$work/out" || { cat "$work/out"; echo "(no '$pattern' in the output)"; return 1; }
}

static_binary() {
  local description
  description="$(file -b "$root/gvx-diagnostics")"
  echo "$description"
  case "$description" in *"static-pie linked"* | *"statically linked"*) return 0 ;; esac
  return 1
}

simulated_bundle() {
  tool GVX_API_PASSWORD=simulated run --simulated --username admin >"$work/run.out" 2>&1 || { cat "$work/run.out"; return 1; }
  local bundle
  bundle="$(ls "$root"/gvxdiag-abc-*.tar.gz)"
  tar -tzvf "$bundle" >"$work/listing" || return 1
  head -n 5 "$work/listing"
  grep -q "manifest.json$" "$work/listing" && grep -q "gvx-diagnostics.log$" "$work/listing"
}

owner_names() {
  # Entries of the in-memory host belong to uid 0 and gid 0: their names come from this root.
  grep -q " gvxcheck/gvxcheckers " "$work/listing" || { head -n 3 "$work/listing"; return 1; }
}

make_certificates() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=gvx release check CA" \
    -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=upload.gvx-release-check.test" \
    -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:upload.gvx-release-check.test\n' >"$work/san.ext"
  openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
    -days 2 -extfile "$work/san.ext" -out "$work/server.pem" 2>/dev/null
  cp "$work/ca.pem" "$root/tmp/test-ca.pem"
}

upload_with_test_ca() {
  local sent got
  head -c 3000000 /dev/urandom >"$root/tmp/upload.bin"
  sent=$(stat -c %s "$root/tmp/upload.bin")
  tool GVX_UPLOAD_URL="https://upload.gvx-release-check.test:$port" SSL_CERT_FILE=/tmp/test-ca.pem \
    upload /tmp/upload.bin -U release-check >"$work/out" 2>&1 || { cat "$work/out"; return 1; }
  grep -q -- "--> .*release-check" "$work/out" || { cat "$work/out"; return 1; }
  got="$(cat "$work/received" 2>/dev/null || echo 0)"
  [ "$got" = "$sent" ] || { cat "$work/out"; echo "(the stand-in received $got bytes of $sent)"; return 1; }
}

upload_without_trust_store() {
  tool GVX_UPLOAD_URL="https://upload.gvx-release-check.test:$port" upload /tmp/upload.bin -U release-check-2 \
    >"$work/out" 2>&1 && { cat "$work/out"; echo "(the upload succeeded)"; return 1; }
  if ! grep -q "no trust store found" "$work/out" || ! grep -q "SSL_CERT_FILE" "$work/out"; then
    cat "$work/out"
    return 1
  fi
}

check "the binary is statically linked" static_binary
check "version" expect_output "$version" tool version
check "help" expect_output "Usage: gvx-diagnostics" tool help
check "run --simulated writes a bundle that GNU tar reads back" simulated_bundle
check "user and group names come from the root's /etc/passwd and /etc/group" owner_names
check "--cpuprofile answers that it is not available" \
  expect_failure 1 "not available in this build" tool GVX_API_PASSWORD=x run --simulated --username admin --cpuprofile /tmp/cpu.prof

make_certificates
python3 tests/release/upload_standin.py "$work/server.pem" "$work/server.key" "$work/received" >"$work/port" \
  2>"$work/standin.log" &
standin_pid=$!
for _ in $(seq 300); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(cat "$work/port")"
check "upload over HTTPS to a name from /etc/hosts, CA from SSL_CERT_FILE" upload_with_test_ca
check "upload without a trust store fails naming SSL_CERT_FILE" upload_without_trust_store

echo "release-check ($arch): $passed passed, $failed failed"
[ "$failed" -eq 0 ]
