#!/usr/bin/env bash
# The client's CPU while connected with traffic flowing: starts the client with its window shown (offscreen,
# or in a virtual X server with --xvfb) on a home whose settings start the connection at launch, sends HTTP
# requests through its mixed port to a local server for the whole window, and reads the client's user and
# system time from /proc over 30 s. With --hidden the window stays in the tray (silent launch) and no traffic is
# sent: the client idling connected in the background.
#   scripts/bench_client_cpu.sh [--build DIR] [--home DIR] [--port MIXED_PORT] [--seconds 30] [--xvfb] [--hidden]
# The client is quorvel_bench_client (tools/bench_client), the whole client without the sign-in gate, so
# that the dashboard shows. Without --home it prepares a home of one profile; DIR (a home made the same way,
# the client's data under .local/share/Quorvel) is copied, never changed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
home="" port="" seconds=30 xvfb=0 hidden=()
while [ $# -gt 0 ]; do
  case "$1" in
    --home) home="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --port) port="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --xvfb) xvfb=1; shift ;;
    --hidden) hidden=(--hidden); shift ;;
    *) echo "bench_client_cpu: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -x "$build/bin/quorvel_bench_client" ] && [ -x "$build/bin/QuorvelCore" ] || {
  echo "bench_client_cpu: build quorvel_bench_client and QuorvelCore in $build first" >&2; exit 2; }
[ -n "$port" ] || port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The client finds its data through the XDG directories of this home alone.
client_env=(HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
  XDG_CACHE_HOME="$work/home/.cache")
mkdir -p "$work/home"
if [ -n "$home" ]; then
  cp -a "$home/." "$work/home"
else
  env "${client_env[@]}" QT_QPA_PLATFORM=offscreen "$build/bin/quorvel_bench_client" --prepare "$port" "${hidden[@]}" || {
    echo "bench_client_cpu: could not prepare a home" >&2; exit 1; }
fi
head -c 262144 /dev/urandom > "$work/blob"
python3 -m http.server 0 --bind 127.0.0.1 --directory "$work" > "$work/http.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  web=$(grep -o 'port [0-9]*' "$work/http.log" | head -1 | cut -d' ' -f2 || true)
  [ -n "$web" ] && break; sleep 0.1
done
[ -n "${web:-}" ] || { echo "bench_client_cpu: the local server did not start" >&2; exit 1; }

if [ "$xvfb" = 1 ]; then
  # The X server's display for the client alone; the client is then a direct child, so its pid is known.
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "bench_client_cpu: Xvfb did not start" >&2; exit 1; }
  display=(DISPLAY=":$(head -1 "$work/display")" QT_QPA_PLATFORM=xcb)
else
  display=(QT_QPA_PLATFORM=offscreen)
fi
env "${client_env[@]}" "${display[@]}" "$build/bin/quorvel_bench_client" > "$work/client.log" 2>&1 &
client=$!
pids+=($client)
# Connected: the mixed port answers a request through it.
for _ in $(seq 300); do
  curl -s -o /dev/null -x "http://127.0.0.1:$port" "http://127.0.0.1:$web/blob" && break; sleep 0.1
done
curl -s -o /dev/null -x "http://127.0.0.1:$port" "http://127.0.0.1:$web/blob" || {
  echo "bench_client_cpu: the client did not connect (log: $work/client.log)" >&2; tail -20 "$work/client.log" >&2; exit 1; }

if [ ${#hidden[@]} -eq 0 ]; then
  ( while :; do curl -s -o /dev/null -x "http://127.0.0.1:$port" "http://127.0.0.1:$web/blob"; sleep 0.05; done ) &
  pids+=($!)
fi
sleep 3 # past the start-up's own work
ticks() { awk '{print $14 + $15}' "/proc/$client/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks); s0=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks); s1=$(date +%s.%N)
awk -v t="$((t1 - t0))" -v hz="$hz" -v s0="$s0" -v s1="$s1" \
  'BEGIN { printf "client CPU over %.1f s: %.2f %% of one core\n", s1 - s0, 100 * t / hz / (s1 - s0) }'
