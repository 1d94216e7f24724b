#!/usr/bin/env bash
# Installs what is missing, builds the client with the stand-in core beside it, starts the stand-in Zentorra
# service, and runs the client against it.
#   scripts/run.sh [client arguments]
# QUORVEL_RUN_BUILD_DIR moves the build (default build/release, shared with the benchmarks).
set -euo pipefail
# The dependency cache lives under HOME; it may be unset.
: "${HOME:=$(getent passwd "$(id -u)" | cut -d: -f6)}"
export HOME
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  cat >&2 <<MSG
run: there is no display to open the window on. Run it inside a virtual X server:
  apt-get install xvfb        # once
  xvfb-run -a -s "-screen 0 1280x900x24" $0 $*
MSG
  exit 2
fi
"$root/scripts/bootstrap.sh"

build="${QUORVEL_RUN_BUILD_DIR:-$root/build/release}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
# Precompiled headers are cacheable only with these (ccache refuses them otherwise).
export CCACHE_SLOPPINESS=pch_defines,time_macros
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The client, and the stand-in core and helper it starts from its own directory.
cmake --build "$build" -j "$(nproc)" --target quorvel QuorvelCore ZentorraHelperService quorvel_stand_in_service

# The stand-in Zentorra service beside the client; it stops when the client exits.
# QUORVEL_RUN_SERVICE_ARGS passes options to it (e.g. "--plan none --no-captcha"; see tools/service/README.md).
run_dir="$(mktemp -d "${TMPDIR:-/tmp}/quorvel-run-XXXXXX")"
service_pid=""
tail_pid=""
stop_service() {
  [ -n "$tail_pid" ] && kill "$tail_pid" 2>/dev/null || true
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$run_dir"
}
trap stop_service EXIT
trap 'exit 130' INT TERM
# shellcheck disable=SC2086 # the options are words on purpose
"$build/bin/quorvel_stand_in_service" ${QUORVEL_RUN_SERVICE_ARGS:-} >"$run_dir/service.out" 2>&1 &
service_pid=$!
ready=""
for _ in $(seq 1 300); do
  ready="$(grep -m1 '^READY ' "$run_dir/service.out" || true)"
  [ -n "$ready" ] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "run: the stand-in service did not start:" >&2
  cat "$run_dir/service.out" >&2
  exit 1
fi
# Its later lines (the e-mail codes it "sends") go to the terminal.
tail -n +2 -f "$run_dir/service.out" | sed -u 's/^/service: /' &
tail_pid=$!
field() { printf '%s' "$ready" | grep -o "\"$1\":\"[^\"]*\"" | head -n1 | cut -d'"' -f4; }
client_env="$(printf '%s' "$ready" | sed 's/.*"client_env":{\([^}]*\)}.*/\1/')"
while IFS= read -r pair; do
  name="$(printf '%s' "$pair" | cut -d'"' -f2)"
  value="$(printf '%s' "$pair" | cut -d'"' -f4)"
  [ -n "$name" ] && export "$name=$value"
done < <(printf '%s' "$client_env" | grep -o '"[A-Z_]*":"[^"]*"')

echo "run: stand-in service at $(field origins)"
echo "run: sign in as $(field email) with the password $(field password)"
echo "run: client $build/bin/quorvel; the stand-in core $build/bin/QuorvelCore lies beside it."
echo "run: the client starts the core over its private pipe (through the helper service when it runs)."
# The system proxy is the desktop's setting (gsettings through dconf), which needs a session bus; under a bare
# X server (xvfb-run) there is none and every write would be lost, so the client gets one of its own.
# Such a bus has no keyring either, and without one the sign-in lasts only until the client quits: the keyring
# (gnome-keyring's Secret Service) runs in it as on a desktop, and the client starts once it owns its name on the
# bus. Its login keyring lies in a folder of the run command's own, not among the user's keyrings, and is
# unlocked with a fixed password (the keyring makes none without one): it keeps a sign-in across runs, no more.
with_keyring() {
  local keyring_pid="" status=0
  if command -v gnome-keyring-daemon >/dev/null; then
    mkdir -p "$keyring_home"
    printf 'quorvel-run' | XDG_DATA_HOME="$keyring_home" \
      gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    keyring_pid=$!
    for _ in $(seq 1 50); do
      gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true && break
      sleep 0.1
    done
  fi
  "$@" || status=$?
  # A client that was killed leaves its proxy guard to put the desktop's proxy back through this bus.
  if [ "$status" -ge 128 ]; then sleep 1; fi
  if [ -n "$keyring_pid" ]; then kill "$keyring_pid" 2>/dev/null || true; fi
  return "$status"
}
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  echo "run: no session bus: the client runs in one of its own (dbus-run-session), with a keyring in it."
  keyring_home="${XDG_DATA_HOME:-$HOME/.local/share}/quorvel-run" \
    dbus-run-session -- bash -c "$(declare -f with_keyring); with_keyring \"\$@\"" with_keyring \
    "$build/bin/quorvel" "$@"
else
  "$build/bin/quorvel" "$@"
fi
