#!/usr/bin/env bash
# Drives copies of the built helper with curl on its fixed port: every refusal in the order the checks run, a
# session's life, and the stop signal. Usage: blackbox.sh <helper> <core> <helper built for the fake core>
set -uo pipefail

helper="$1"
core="$2"
fake_helper="$3"
fake_core="$(dirname "$fake_helper")/QuorvelCore"
command -v curl >/dev/null || { echo "curl is not installed: skipped"; exit 77; }

port=47893
base="http://127.0.0.1:$port"
work="$(mktemp -d)"
token="$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')"
address='\\.\pipe\ZentorraCore_bb1'
address_json='\\\\.\\pipe\\ZentorraCore_bb1'
helper_pid=""
send_token="$token"
passed=0
failed=0

cleanup() {
  if [ -n "$helper_pid" ]; then kill -KILL "$helper_pid" 2>/dev/null; fi
  for f in "$work"/*/cores.pids; do
    [ -f "$f" ] && while read -r p; do kill -KILL "$p" 2>/dev/null; done <"$f"
  done
  rm -rf "$work"
}
trap cleanup EXIT

ok() { passed=$((passed + 1)); echo "ok: $1"; }
bad() { failed=$((failed + 1)); echo "FAILED: $1"; }

# Lays out a directory as an installation: the helper, optionally a core file, and the caller token.
install_copy() {
  local dir="$1" helper_file="$2" core_file="$3"
  mkdir -p "$dir"
  cp "$helper_file" "$dir/ZentorraHelperService"
  [ -n "$core_file" ] && cp "$core_file" "$dir/QuorvelCore"
  printf '%s\n' "$token" >"$dir/ZentorraHelperService.token"
  chmod 600 "$dir/ZentorraHelperService.token"
}

start_helper() {
  "$1/ZentorraHelperService" 2>"$1/helper.err" &
  helper_pid=$!
  for _ in $(seq 1 100); do
    if curl -s -o /dev/null "$base/logs" 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  bad "helper in $1 did not answer"
  cat "$1/helper.err"
  return 1
}

stop_helper() {
  kill -TERM "$helper_pid"
  wait "$helper_pid"
  local rc=$?
  helper_pid=""
  return $rc
}

# call <method> <path> <body> [curl options...]: sets status and body.
call() {
  local method="$1" path="$2" data="$3"
  shift 3
  local args=(-s -o "$work/body" -w '%{http_code}' -X "$method")
  [ -n "$send_token" ] && args+=(-H "X-Helper-Token: $send_token")
  [ -n "$data" ] && args+=(--data-binary "$data")
  status="$(curl "${args[@]}" "$@" "$base$path")"
  body="$(cat "$work/body")"
}
json=(-H 'Content-Type: application/json')

expect() { # expect <name> <status> <exact body>
  if [ "$status" = "$2" ] && [ "$body" = "$3" ]; then ok "$1"; else bad "$1: got $status '$body'"; fi
}
expect_match() { # expect_match <name> <status> <extended regex for the body>
  if [ "$status" = "$2" ] && [[ "$body" =~ $3 ]]; then ok "$1"; else bad "$1: got $status '$body'"; fi
}
alive() { kill -0 "$1" 2>/dev/null; }

digest="$(sha256sum "$core" | cut -c1-64)"
real="$work/real"
install_copy "$real" "$helper" "$core"
start_helper "$real" || exit 1

# The refusals of the interface and of the launch checks, in the order they are tried.
call GET /ping ""
expect "GET /ping is not allowed" 405 "HTTP method not allowed"
call POST /ping "{\"core_sha256\":\"$digest\"}" -H 'Content-Type: text/plain'
expect "a text body is refused" 415 "The request's content-type is not supported"
call POST /start '{"path":"x"}' "${json[@]}"
expect_match "a body without arg is malformed" 400 '^Request body deserialize error: missing field `arg`'
call POST /start "{\"path\":\"$real/other/QuorvelCore\",\"arg\":\"bad\"}" "${json[@]}"
expect "another core path is refused first" 200 "refused: core path must be $real/QuorvelCore"
call POST /start "{\"path\":\"$real//QuorvelCore\",\"arg\":\"\\\\\\\\.\\\\pipe\\\\ZentorraCore_\"}" "${json[@]}"
expect "an address without a nonce is malformed" 200 "refused: malformed core address"
stop_helper

mismatch="$work/mismatch"
install_copy "$mismatch" "$helper" "$fake_core"
start_helper "$mismatch" || exit 1
call POST /start "{\"path\":\"$mismatch/QuorvelCore\",\"arg\":\"$address_json\"}" "${json[@]}"
expect "another core file is refused" 200 \
  "refused: core signature mismatch (got $(sha256sum "$fake_core" | cut -c1-16))"
stop_helper

missing="$work/missing"
install_copy "$missing" "$helper" ""
start_helper "$missing" || exit 1
call POST /start "{\"path\":\"$missing/QuorvelCore\",\"arg\":\"$address_json\"}" "${json[@]}"
expect "a missing core file" 200 "helper cannot open core: No such file or directory (os error 2)"
stop_helper

start_helper "$real" || exit 1
call POST /start "{\"path\":\"$real/QuorvelCore\",\"arg\":\"$address_json\"}" "${json[@]}"
expect_match "the built core starts" 200 '^ok:[0-9a-f]{32}$'
call POST /ping "{\"core_sha256\":\"$digest\"}" "${json[@]}"
expect "the built digest pings ok" 200 "ok"
call POST /ping "[\"${digest^^}\"]" "${json[@]}"
expect "an upper-case digest is a mismatch" 200 "mismatch"

# Callers that are not the installed client.
send_token=""
call GET /logs ""
expect "no token" 401 "refused: caller not authenticated"
send_token="${token%?}x"
call GET /logs ""
expect "a wrong token" 401 "refused: caller not authenticated"
send_token="$token"
call GET /logs "" -H 'Origin: http://page.test'
expect "an Origin header" 403 "refused: origin not allowed"
call GET /logs "" -H "Host: localhost:$port"
expect "another Host" 403 "refused: host not allowed"
stop_helper

# A session's life, with a core that stays up until it is stopped.
fake="$work/fake"
install_copy "$fake" "$fake_helper" "$fake_core"
start_helper "$fake" || exit 1
start_body="{\"path\":\"$fake/QuorvelCore\",\"arg\":\"$address_json\"}"
call POST /start "$start_body" "${json[@]}"
first_id="${body#ok:}"
call POST /start "$start_body" "${json[@]}"
second_id="${body#ok:}"
sleep 0.2
mapfile -t pids <"$fake/cores.pids"
if [ "${#pids[@]}" = 2 ] && ! alive "${pids[0]}" && alive "${pids[1]}"; then
  ok "a second start stops the first core"
else
  bad "a second start stops the first core (pids ${pids[*]})"
fi
call POST /stop "{\"session_id\":\"$first_id\"}" "${json[@]}"
expect "the old session id is refused" 200 "refused: session mismatch"
call GET /logs ""
expect "logs hold both cores' lines, masked" 200 "$(printf 'fake core started with %s from https://sub.test/s?token=***\n\nfake core started with %s from https://sub.test/s?token=***' "$address" "$address")"
call POST /stop "{\"session_id\":\"$second_id\"}" "${json[@]}"
if [ "$status" = 200 ] && [ -z "$body" ] && ! alive "${pids[1]}"; then
  ok "a stop with the right id stops the core"
else
  bad "a stop with the right id stops the core: $status '$body'"
fi
call POST /start "$start_body" "${json[@]}"
sleep 0.2
last_pid="$(tail -n1 "$fake/cores.pids")"
alive "$last_pid" || bad "the third core did not start"
stop_helper
rc=$?
if [ "$rc" = 0 ] && ! alive "$last_pid"; then
  ok "SIGTERM stops the helper (status 0) and its core"
else
  bad "SIGTERM stops the helper and its core: status $rc"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
