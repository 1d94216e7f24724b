#!/usr/bin/env bash
# Sets up every dependency, builds from scratch (or incrementally) and runs all tests.
#   scripts/test.sh              the sanitized build (AddressSanitizer + UndefinedBehaviorSanitizer), as CI runs it
#   scripts/test.sh --optimised  the same suite in an optimised build without sanitizers
#   scripts/test.sh --both       both, one after the other
# QUORVEL_BUILD_DIR overrides the build directory of the first form.
set -euo pipefail
# The dependency cache lives under HOME; CI may start without it set.
: "${HOME:=$(getent passwd "$(id -u)" | cut -d: -f6)}"
export HOME
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

modes=(sanitized)
case "${1:-}" in
--optimised | --optimized) modes=(optimised) ;;
--both) modes=(sanitized optimised) ;;
"") ;;
*)
  echo "usage: $0 [--optimised | --both]" >&2
  exit 2
  ;;
esac

"$root/scripts/bootstrap.sh"
"$root/scripts/check_format.sh"
# Let ccache hit across clones in other folders (CI clones afresh each run).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
# Precompiled headers are cacheable only with these (ccache refuses them otherwise).
export CCACHE_SLOPPINESS=pch_defines,time_macros
jobs="$(nproc)"
# A batch of the sanitized build takes up to about 3.5 GB while it compiles: bound the compile jobs by memory too.
mem_kb="$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)"
build_jobs=$((mem_kb / 3500000))
if [ "$build_jobs" -lt 1 ]; then build_jobs=1; fi
if [ "$build_jobs" -gt "$jobs" ]; then build_jobs="$jobs"; fi

# Exported before the build too, because test discovery runs the test programs.
source "$root/scripts/sanitizer_env.sh"

for mode in "${modes[@]}"; do
  if [ "$mode" = sanitized ]; then
    build="${QUORVEL_BUILD_DIR:-$root/build/debug}"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON -DQUORVEL_BUILD_BENCH=ON
  else
    build="$root/build/optimised"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_SANITIZE=OFF -DQUORVEL_BUILD_BENCH=ON
  fi
  step=$SECONDS
  cmake --build "$build" -j "$build_jobs"
  echo "test.sh: $mode build $((SECONDS - step)) s"
  if [ "$mode" = optimised ]; then
    # Every source and benchmark compiled without batches: the include check of later runs starts from here.
    cmake --build "$build" -j "$build_jobs" --target quorvel_benchmarks
    python3 "$root/scripts/check_includes.py" --mark
  fi
  if [ "$mode" = sanitized ]; then
    # The batches of this build can hide a missing include that the builds without them meet: the files changed
    # since the last optimised build of a landing are compiled alone.
    step=$SECONDS
    python3 "$root/scripts/check_includes.py" "$build" --jobs "$build_jobs"
    echo "test.sh: include check $((SECONDS - step)) s"
  fi
  # Twice the processors and one: the screen renderer's entries spend most of their run waiting for screens to
  # settle. A road case or a renderer takes up to about 1 GB: bound the test jobs by memory too.
  mem_kb="$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)"
  test_jobs=$((mem_kb / 1100000))
  if [ "$test_jobs" -gt $((2 * jobs + 1)) ]; then test_jobs=$((2 * jobs + 1)); fi
  if [ "$test_jobs" -lt 1 ]; then test_jobs=1; fi
  step=$SECONDS
  (cd "$build" && ctest --output-on-failure -j "$test_jobs" --timeout 300)
  echo "test.sh: $mode tests $((SECONDS - step)) s"
done
