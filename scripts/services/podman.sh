#!/usr/bin/env bash
# A Docker-API engine for the integration tests: podman serving the Docker Engine API on a Unix
# socket in a private folder (never /var/run/docker.sock), with its own configuration and storage
# under /tmp so repeated runs are quick.
#
#   scripts/services/podman.sh start   starts it (or finds it running) and prints, on standard
#                                      output, the environment the tests read, for eval:
#                                        GVX_TEST_DOCKER_SOCKET  the socket path
#                                        GVX_TEST_DOCKER_IMAGE   a tiny busybox image made offline
#   scripts/services/podman.sh stop    stops the service and removes its containers
#   scripts/services/podman.sh status  exit status 0 when the service answers
#
#   eval "$(scripts/services/podman.sh start)" && ctest ... ; scripts/services/podman.sh stop
#
# Needs root and the packages podman, runc, busybox-static and curl (scripts/setup.sh --with-tests).
# GVX_PODMAN_DIR chooses the folder (default /tmp/gvx-podman).
set -euo pipefail

dir="${GVX_PODMAN_DIR:-/tmp/gvx-podman}"
socket="$dir/podman.sock"
pidfile="$dir/service.pid"
image="localhost/gvx-test-busybox:latest"

log() { echo "podman service: $*" >&2; }

# runc with cgroupfs works on hosts without systemd and on cgroup v1; the default ulimits of the
# packaged configuration cannot be applied inside unprivileged VMs.
write_config() {
  mkdir -p "$dir/root" "$dir/run"
  cat >"$dir/containers.conf" <<'EOF'
[containers]
default_ulimits = []

[engine]
runtime = "runc"
cgroup_manager = "cgroupfs"
EOF
  cat >"$dir/storage.conf" <<EOF
[storage]
driver = "overlay"
graphroot = "$dir/root"
runroot = "$dir/run"
EOF
  export CONTAINERS_CONF="$dir/containers.conf"
  export CONTAINERS_STORAGE_CONF="$dir/storage.conf"
}

answers() {
  [ -S "$socket" ] && curl -sf --max-time 2 --unix-socket "$socket" http://docker/_ping >/dev/null 2>&1
}

print_env() {
  echo "export GVX_TEST_DOCKER_SOCKET=$socket"
  echo "export GVX_TEST_DOCKER_IMAGE=$image"
}

# The image: busybox-static and a symbolic link per applet (the Engine's process list runs ps
# inside the container), imported from a tar without any registry.
make_image() {
  if podman image exists "$image" 2>/dev/null; then return 0; fi
  local busybox rootfs
  busybox="$(command -v busybox)"
  rootfs="$(mktemp -d)"
  mkdir -p "$rootfs/bin" "$rootfs/tmp" "$rootfs/etc"
  cp "$busybox" "$rootfs/bin/busybox"
  for applet in $("$busybox" --list); do
    [ "$applet" = busybox ] || ln -sf busybox "$rootfs/bin/$applet"
  done
  tar -C "$rootfs" -cf "$rootfs.tar" .
  podman import -q --change CMD=/bin/sh "$rootfs.tar" "$image" >/dev/null
  rm -rf "$rootfs" "$rootfs.tar"
}

start() {
  for tool in podman runc busybox curl; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      log "$tool is missing (install the test packages with scripts/setup.sh --with-tests)"
      exit 1
    fi
  done
  write_config
  if answers; then
    make_image
    print_env
    return 0
  fi
  rm -f "$socket"
  make_image
  setsid podman system service --time=0 "unix://$socket" >"$dir/service.log" 2>&1 </dev/null &
  echo $! >"$pidfile"
  for _ in $(seq 1 100); do
    if answers; then
      print_env
      return 0
    fi
    sleep 0.1
  done
  log "the service did not answer on $socket; its log:"
  tail -n 20 "$dir/service.log" >&2 || true
  exit 1
}

stop() {
  write_config
  podman rm --all --force --time 0 >/dev/null 2>&1 || true
  if [ -f "$pidfile" ]; then
    pid="$(cat "$pidfile")"
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
    fi
    rm -f "$pidfile"
  fi
  rm -f "$socket"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) answers ;;
  *) echo "usage: $0 start|stop|status" >&2; exit 2 ;;
esac
