#!/usr/bin/env bash
# Runs the sanitized suite of a build tree under load, several times, and reports every case that failed or
# skipped, with its output: the suite at twice the processors' count in parallel (fewer when the free memory
# holds fewer), a CPU hog on every processor.
#   scripts/test_under_load.sh [--runs N] [--jobs J] [--hogs H] [--build DIR] [--out DIR] [-- ctest arguments]
# The tree must be built (scripts/test.sh builds build/debug). Each run's JUnit file and report are kept in the
# output folder (default: build/load-runs); the exit status is 1 when any run had a failure or a skip.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
procs="$(nproc)"
runs=5
jobs=$((procs * 2))
hogs="$procs"
build="${QUORVEL_BUILD_DIR:-$root/build/debug}"
out=""
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
  --runs) runs="$2"; shift 2 ;;
  --jobs) jobs="$2"; shift 2 ;;
  --hogs) hogs="$2"; shift 2 ;;
  --build) build="$2"; shift 2 ;;
  --out) out="$2"; shift 2 ;;
  --) shift; extra=("$@"); break ;;
  *) echo "usage: $0 [--runs N] [--jobs J] [--hogs H] [--build DIR] [--out DIR] [-- ctest arguments]" >&2; exit 2 ;;
  esac
done
[ -f "$build/CTestTestfile.cmake" ] || { echo "test_under_load: $build is not a configured build tree" >&2; exit 2; }
out="${out:-$build/../load-runs}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
source "$root/scripts/sanitizer_env.sh"

hog_pids=()
stop_hogs() {
  if [ ${#hog_pids[@]} -gt 0 ]; then kill "${hog_pids[@]}" 2>/dev/null || true; wait "${hog_pids[@]}" 2>/dev/null || true; fi
  hog_pids=()
}
trap stop_hogs EXIT
trap 'stop_hogs; exit 130' INT TERM

status=0
for run in $(seq 1 "$runs"); do
  for _ in $(seq 1 "$hogs"); do
    sha256sum /dev/zero >/dev/null &
    hog_pids+=($!)
  done
  junit="$out/run-$run.xml"
  # A sanitized test process holds up to about 500 MB: more jobs than the free memory holds measure the
  # swap, not the load (the cases then end at their time-outs).
  run_jobs=$(($(awk '/^MemAvailable:/ {print $2}' /proc/meminfo) / 500000))
  if [ "$run_jobs" -lt 1 ]; then run_jobs=1; fi
  if [ "$run_jobs" -ge "$jobs" ]; then run_jobs="$jobs"; else
    echo "test_under_load: the free memory holds $run_jobs of the $jobs jobs asked for"
  fi
  echo "test_under_load: run $run of $runs: ctest -j $run_jobs beside $hogs CPU hogs ($procs processors)"
  start=$(date +%s)
  (cd "$build" && ctest -j "$run_jobs" --timeout 300 --output-junit "$junit" --test-output-size-passed 2000000 --test-output-size-failed 4000000 "${extra[@]}" >"$out/run-$run.log" 2>&1) || true
  stop_hogs
  echo "test_under_load: run $run took $(($(date +%s) - start)) s"
  if ! python3 "$root/scripts/load_report.py" "$junit" | tee "$out/run-$run.report"; then status=1; fi
done
exit $status
