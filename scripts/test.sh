#!/usr/bin/env bash
# Sets up every dependency, builds from scratch (or incrementally) and runs all tests.
set -euo pipefail
# The dependency cache lives under HOME; CI may start without it set.
: "${HOME:=$(getent passwd "$(id -u)" | cut -d: -f6)}"
export HOME
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/bootstrap.sh"
build="${QUORVEL_BUILD_DIR:-$root/build/debug}"
# Let ccache hit across clones in other folders (CI clones afresh each run).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
jobs="$(nproc)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 300
