#!/usr/bin/env bash
# Installs what is missing, builds the client with the stand-in core beside it, and runs the client.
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
cmake --build "$build" -j "$(nproc)" --target quorvel QuorvelCore ZentorraHelperService

echo "run: client $build/bin/quorvel; the stand-in core $build/bin/QuorvelCore lies beside it."
echo "run: the client starts the core itself over its private pipe once the core link is part of the"
echo "run: window; until then the window opens without a connection."
exec "$build/bin/quorvel" "$@"
