#!/usr/bin/env bash
# Drives copies of the built helper with curl on its fixed port: every refusal in the order the checks run, the
# caller's challenge and proof, token files it must not trust, request framing it must refuse, slow callers of
# another account, a session's life, and the stop signal.
# Usage: blackbox.sh <helper> <core> <helper built for the fake core>
set -uo pipefail

helper="$1"
core="$2"
fake_helper="$3"
fake_core="$(dirname "$fake_helper")/QuorvelCore"
command -v curl >/dev/null || { echo "curl is not installed (scripts/test.sh installs it)"; exit 1; }
# The system's interpreter starts much faster than a version manager's shim.
python="$(command -v /usr/bin/python3 || command -v python3)"
command -v openssl >/dev/null || [ -n "$python" ] || { echo "neither openssl nor python3 (scripts/test.sh installs python3)"; exit 1; }

port=47893
base="http://127.0.0.1:$port"
work="$(mktemp -d)"
token="$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')"
address='\\.\pipe\ZentorraCore_bb1'
address_json='\\\\.\\pipe\\ZentorraCore_bb1'
helper_pid=""
slow_pid=""
send_token="$token"
passed=0
failed=0

cleanup() {
  if [ -n "$helper_pid" ]; then kill -KILL "$helper_pid" 2>/dev/null; fi
  if [ -n "$slow_pid" ]; then kill -KILL "$slow_pid" 2>/dev/null; fi
  for f in "$work"/*/cores.pids; do
    [ -f "$f" ] && while read -r p; do kill -KILL "$p" 2>/dev/null; done <"$f"
  done
  rm -rf "$work"
}
trap cleanup EXIT

ok() { passed=$((passed + 1)); echo "ok: $1"; }
bad() { failed=$((failed + 1)); echo "FAILED: $1"; }

# Lays out a directory as an installation: the helper, optionally a core file, and the caller token in the
# helper's state directory apart from the program.
install_copy() {
  local dir="$1" helper_file="$2" core_file="$3"
  mkdir -p "$dir"
  cp "$helper_file" "$dir/ZentorraHelperService"
  [ -n "$core_file" ] && cp "$core_file" "$dir/QuorvelCore"
  mkdir -p -m 700 "$dir/state/ZentorraHelperService"
  printf '%s\n' "$token" >"$(token_file "$dir")"
  chmod 600 "$(token_file "$dir")"
}
token_file() { echo "$1/state/ZentorraHelperService/ZentorraHelperService.token"; }

start_helper() {
  XDG_STATE_HOME="$1/state" CORE_PIDS="$1/cores.pids" "$1/ZentorraHelperService" 2>"$1/helper.err" &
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

# The caller's proof: HMAC-SHA256 under the token of the challenge, method, target and body.
proof() { # proof <token> <challenge> <method> <target> <body file>
  if command -v openssl >/dev/null; then
    { printf '%s\n%s\n%s\n' "$2" "$3" "$4" && cat "$5"; } | openssl dgst -sha256 -mac HMAC -macopt "key:$1" |
      sed 's/^.*= *//'
    return
  fi
  "$python" -c 'import hashlib, hmac, sys
t, c, m, p, f = sys.argv[1:6]
print(hmac.new(t.encode(), (c + "\n" + m + "\n" + p + "\n").encode() + open(f, "rb").read(), hashlib.sha256).hexdigest())' "$@"
}

# call <method> <path> <body> [curl options...]: sets status and body. A refusal with a challenge is answered
# once with the proof under send_token, as the client does.
call() {
  local method="$1" path="$2" data="$3"
  shift 3
  printf '%s' "$data" >"$work/request"
  local args=(-s -o "$work/body" -D "$work/head" -w '%{http_code} %{time_total}' -X "$method")
  [ -n "$data" ] && args+=(--data-binary @"$work/request")
  local got challenge
  got="$(curl "${args[@]}" "$@" "$base$path")"
  status="${got%% *}"
  served_ms="$(awk -v t="${got#* }" 'BEGIN { printf "%d", t * 1000 }')"
  challenge="$(tr -d '\r' <"$work/head" | sed -n 's/^[Xx]-[Hh]elper-[Cc]hallenge: *//p')"
  if [ "$status" = 401 ] && [ -n "$send_token" ] && [ -n "$challenge" ]; then
    local answer
    answer="$(proof "$send_token" "$challenge" "$method" "$path" "$work/request")"
    got="$(curl "${args[@]}" -H "X-Helper-Auth: $challenge:$answer" "$@" "$base$path")"
    status="${got%% *}"
    # The time the helper took to answer both requests, without the tools' own start-up.
    served_ms=$((served_ms + $(awk -v t="${got#* }" 'BEGIN { printf "%d", t * 1000 }')))
  fi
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

# Run under the port's lock, so nothing of the suite listens on the port now: a listener is another program,
# which would answer every call in place of the helpers started here.
held="$(awk -v p="$(printf '%04X' "$port")" 'FNR > 1 && $4 == "0A" {
    split($2, a, ":")
    if (a[2] == p && (a[1] == "0100007F" || a[1] ~ /^0+$/ || a[1] == "0000000000000000FFFF00000100007F")) { print $10; exit }
  }' /proc/net/tcp /proc/net/tcp6 2>/dev/null)"
if [ -n "$held" ]; then
  owner="its owner is not visible to this account"
  fd="$(find /proc/[0-9]*/fd -lname "socket:\[$held\]" -print -quit 2>/dev/null)"
  if [ -n "$fd" ]; then
    pid="${fd#/proc/}" && pid="${pid%%/*}"
    owner="pid $pid, $(readlink "/proc/$pid/exe" 2>/dev/null || cat "/proc/$pid/comm" 2>/dev/null)"
  fi
  echo "127.0.0.1:$port is held by a process that is not this test's helper ($owner): stop it first"
  exit 1
fi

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
expect "no proof" 401 "refused: caller not authenticated"
if grep -qi '^X-Helper-Challenge: [0-9a-f]\{64\}' "$work/head"; then ok "a refusal carries a challenge"; else
  bad "a refusal carries a challenge"; fi
call GET /logs "" -H "X-Helper-Token: $token"
expect "the raw token is no proof" 401 "refused: caller not authenticated"
send_token="${token%?}x"
call GET /logs ""
expect "a proof under a wrong token" 401 "refused: caller not authenticated"
call GET /logs "" -H "X-Helper-Auth: $(printf '%064d' 0):$(printf '%064d' 0)"
expect "a challenge the helper never gave" 401 "refused: caller not authenticated"
send_token="$token"
call GET /logs "" -H 'Origin: http://page.test'
expect "an Origin header" 403 "refused: origin not allowed"
call GET /logs "" -H 'Origin;'
expect "an empty Origin header" 403 "refused: origin not allowed"
call GET /logs "" -H "Host: localhost:$port"
expect "another Host" 403 "refused: host not allowed"

# Bodies the interface does not read: undeclared or compressed, or over the cap once decoded.
call POST /ping "{\"core_sha256\":\"$digest\"}" -H 'Content-Type:'
expect "a body without a content type" 415 "The request's content-type is not supported"
call POST /ping "{\"core_sha256\":\"$digest\"}" "${json[@]}" -H 'Content-Encoding: gzip'
expect "a compressed body" 415 "The request's content-type is not supported"
big="{\"core_sha256\":\"$(head -c 70000 /dev/zero | tr '\0' a)\"}"
call POST /ping "$big" "${json[@]}"
expect "a declared length over the cap" 400 "Request body read error: length limit exceeded"
call POST /ping "$big" "${json[@]}" -H 'Transfer-Encoding: chunked' -H 'Expect:'
expect "a chunked body over the cap" 400 "Request body read error: length limit exceeded"
call POST /ping "{\"core_sha256\":\"$digest\"}" "${json[@]}" -H 'Transfer-Encoding: chunked'
expect "a chunked body within the cap" 200 "ok"

# Slow callers of another account hold only their own connections: a valid request is still answered at once,
# and the slow ones are cut at the request deadline.
slow_account=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
slow_count=20
if [ "$(id -u)" != 0 ] || ! "${slow_account[@]}" true 2>/dev/null; then
  slow_account=()
  slow_count=6 # as the same account, below its own cap
fi
"${slow_account[@]}" bash -c '
  for i in $(seq 1 '"$slow_count"'); do
    (
      exec 3<>/dev/tcp/127.0.0.1/'"$port"' || exit 0
      head -n1 <&3 &
      printf "POST /ping HTTP/1.1\r\nHost: 127.0.0.1:'"$port"'\r\n" >&3
      for k in $(seq 1 12); do
        sleep 1
        printf "X-Slow-%s: 1\r\n" "$k" >&3 2>/dev/null || break
      done
      wait
    ) &
  done
  wait' >"$work/slow.out" 2>/dev/null &
slow_pid=$!
sleep 1.5
call POST /ping "{\"core_sha256\":\"$digest\"}" "${json[@]}"
if [ "$status" = 200 ] && [ "$body" = ok ] && [ "$served_ms" -lt 2000 ]; then
  ok "a valid request is answered while $slow_count slow connections are open (${served_ms} ms)"
else
  bad "a valid request while slow connections are open: $status '$body' after ${served_ms} ms"
fi
wait "$slow_pid"
slow_pid=""
cut="$(grep -c '^HTTP/1.1 408' "$work/slow.out")"
refused="$(grep -c '^HTTP/1.1 503' "$work/slow.out")"
held=$((slow_count < 8 ? slow_count : 8)) # the cap of one account
if [ "$cut" = "$held" ]; then
  ok "slow connections are capped per account and cut at the deadline ($cut cut, $refused refused at once)"
else
  bad "slow connections: $cut cut, $refused refused of $slow_count"
fi
stop_helper

# Token files the helper must not trust: it refuses every request and says why.
for form in short loose link dir; do
  odd="$work/token-$form"
  install_copy "$odd" "$helper" "$core"
  file="$(token_file "$odd")"
  case "$form" in
  short) printf 'a\n' >"$file" ;;
  loose) chmod 666 "$file" ;;
  link) mv "$file" "$file.real" && ln -s "$file.real" "$file" ;;
  dir) chmod 777 "$(dirname "$file")" ;;
  esac
  start_helper "$odd" || exit 1
  call POST /ping "{\"core_sha256\":\"$digest\"}" "${json[@]}"
  if [ "$status" = 401 ] && grep -q 'every request will be refused' "$odd/helper.err"; then
    ok "a token file that is $form is not trusted"
  else
    bad "a token file that is $form: $status '$body'; $(cat "$odd/helper.err")"
  fi
  stop_helper
done

# A core file that another account could change is never started.
for form in loose dir link; do
  odd="$work/core-$form"
  install_copy "$odd" "$helper" "$core"
  case "$form" in
  loose) chmod 777 "$odd/QuorvelCore" ;;
  dir) chmod 777 "$odd" ;;
  link) mv "$odd/QuorvelCore" "$odd/real" && ln -s "$odd/real" "$odd/QuorvelCore" ;;
  esac
  start_helper "$odd" || exit 1
  call POST /start "{\"path\":\"$odd/QuorvelCore\",\"arg\":\"$address_json\"}" "${json[@]}"
  expect_match "a core that is $form is not started" 200 '^(refused: core .*may be changed by another account|helper cannot open core: Too many levels of symbolic links \(os error 40\))$'
  stop_helper
done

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
