#!/usr/bin/env bash
# Runs the suite of either build (sanitized or optimised) several times under load: each run at twice the
# processors' count in parallel (fewer when the free memory holds fewer) beside a CPU hog on every processor,
# ctest and the hogs pinned to the same processors. Each run reports every case that failed or skipped and every
# process that failed outside a case, with its output; the end counts in how many of the runs each did.
#   scripts/test_under_load.sh [--runs N] [--jobs J] [--hogs H] [--cpus LIST] [--optimised | --build DIR]
#                              [--out DIR] [-- ctest arguments]
# Run it before a change to a test helper, a wait or a fixture lands, in either build, on the programs that
# use it.
#   --runs N      whole runs of the suite (default 5)
#   --jobs J      ctest's parallel jobs (default twice the processors' count)
#   --hogs H      CPU hogs (default one a processor)
#   --cpus LIST   the processors of ctest and the hogs, as taskset takes them, e.g. 0-7 (default all)
#   --optimised   the Release tree, build/optimised (default: the sanitized build/debug, or QUORVEL_BUILD_DIR)
#   --build DIR   another built tree
#   --out DIR     where each run's JUnit file, log and report go (default build/load-runs/<tree>)
# The exit status is 1 when any run had a failure or a skip.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; }
runs=5
jobs=""
hogs=""
cpus=""
build="${QUORVEL_BUILD_DIR:-$root/build/debug}"
out=""
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
  --runs) runs="$2"; shift 2 ;;
  --jobs) jobs="$2"; shift 2 ;;
  --hogs) hogs="$2"; shift 2 ;;
  --cpus) cpus="$2"; shift 2 ;;
  --optimised) build="$root/build/optimised"; shift ;;
  --build) build="$2"; shift 2 ;;
  --out) out="$2"; shift 2 ;;
  -h | --help) usage; exit 0 ;;
  --) shift; extra=("$@"); break ;;
  *) usage >&2; exit 2 ;;
  esac
done
[ -f "$build/CTestTestfile.cmake" ] || { echo "test_under_load: $build is not a configured build tree" >&2; exit 2; }
build="$(cd "$build" && pwd)"
pin=()
if [ -n "$cpus" ]; then
  pin=(taskset -c "$cpus")
  "${pin[@]}" true 2>/dev/null || { echo "test_under_load: no processors $cpus here" >&2; exit 2; }
fi
procs="$("${pin[@]}" nproc)"
jobs="${jobs:-$((procs * 2))}"
hogs="${hogs:-$procs}"
out="${out:-$build/../load-runs/$(basename "$build")}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
rm -f "$out"/run-*.xml "$out"/run-*.log "$out"/run-*.report
# The sanitizers' options and suppressions; the optimised tree has no sanitizer to read them.
source "$root/scripts/sanitizer_env.sh"

hog_pids=()
stop_hogs() {
  if [ ${#hog_pids[@]} -gt 0 ]; then kill "${hog_pids[@]}" 2>/dev/null || true; wait "${hog_pids[@]}" 2>/dev/null || true; fi
  hog_pids=()
}
trap stop_hogs EXIT
trap 'stop_hogs; exit 130' INT TERM

status=0
walls=()
junits=()
for run in $(seq 1 "$runs"); do
  for _ in $(seq 1 "$hogs"); do
    "${pin[@]}" sha256sum /dev/zero >/dev/null &
    hog_pids+=($!)
  done
  junit="$out/run-$run.xml"
  junits+=("$junit")
  # A sanitized test process holds up to about 500 MB: more jobs than the free memory holds measure the
  # swap, not the load (the cases then end at their time-outs).
  run_jobs=$(($(awk '/^MemAvailable:/ {print $2}' /proc/meminfo) / 500000))
  if [ "$run_jobs" -lt 1 ]; then run_jobs=1; fi
  if [ "$run_jobs" -ge "$jobs" ]; then run_jobs="$jobs"; else
    echo "test_under_load: the free memory holds $run_jobs of the $jobs jobs asked for"
  fi
  echo "test_under_load: run $run of $runs of $build: ctest -j $run_jobs beside $hogs CPU hogs on ${cpus:+processors }${cpus:-all $procs processors}${cpus:+ ($procs)}"
  start=$(date +%s)
  (cd "$build" && "${pin[@]}" ctest -j "$run_jobs" --timeout 300 --output-junit "$junit" --test-output-size-passed 2000000 --test-output-size-failed 4000000 "${extra[@]}" >"$out/run-$run.log" 2>&1) || true
  stop_hogs
  walls+=("$(($(date +%s) - start)) s")
  echo "test_under_load: run $run took ${walls[-1]}"
  if ! python3 "$root/scripts/load_report.py" "$junit" | tee "$out/run-$run.report"; then status=1; fi
done
echo "test_under_load: wall time of each run: $(IFS=,; echo "${walls[*]}" | sed 's/,/, /g')"
python3 "$root/scripts/load_report.py" --summary "${junits[@]}" | tee "$out/summary" || true
exit $status
