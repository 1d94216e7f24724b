#!/usr/bin/env bash
# Builds in release mode and runs every benchmark program.
set -euo pipefail
# The dependency cache lives under HOME; CI may start without it set.
: "${HOME:=$(getent passwd "$(id -u)" | cut -d: -f6)}"
export HOME
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/bootstrap.sh"
build="$root/build/release"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
# Precompiled headers are cacheable only with these (ccache refuses them otherwise).
export CCACHE_SLOPPINESS=pch_defines,time_macros
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bin/bench_*; do
  echo "== $(basename "$b")"
  "$b" "$@"
done
