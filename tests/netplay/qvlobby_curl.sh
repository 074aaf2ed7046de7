#!/usr/bin/env bash
# qvlobby's HTTP API checked with curl and jq on 127.0.0.1: every route, its statuses and its
# error bodies, hints handed over once, the time-to-live, the body, hint and session limits and
# the read time-out. Usage: qvlobby_curl.sh <path to qvlobby>
set -uo pipefail
QVLOBBY=$1
passed=0
failed=0
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$work"; }
work=$(mktemp -d)
trap cleanup EXIT

check() {  # name expected actual
    if [[ "$2" == "$3" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $1: expected [$2], got [$3]"
    fi
}

start() {  # extra qvlobby arguments; sets HTTP and UDP
    "$QVLOBBY" --http-port 0 --udp-port 0 --max-seconds 120 "$@" > "$work/out.$#" &
    pids+=($!)
    for _ in $(seq 100); do
        [[ -s "$work/out.$#" ]] && break
        sleep 0.05
    done
    local line
    line=$(head -n 1 "$work/out.$#")
    HTTP=$(sed -n 's/^qvlobby: http=\([0-9]*\) udp=\([0-9]*\)$/\1/p' <<<"$line")
    UDP=$(sed -n 's/^qvlobby: http=\([0-9]*\) udp=\([0-9]*\)$/\2/p' <<<"$line")
    [[ -n "$HTTP" && -n "$UDP" ]] || { echo "FAIL: qvlobby did not start: [$line]"; exit 1; }
}

# call METHOD PATH [BODY] [TOKEN]: prints the status, then the body, into $work/body.
call() {
    local args=(-s -o "$work/body" -w '%{http_code}' -X "$1" "http://127.0.0.1:$HTTP$2" --max-time 10)
    [[ $# -ge 3 && -n "$3" ]] && args+=(-H 'Content-Type: application/json' --data-binary "$3")
    [[ $# -ge 4 ]] && args+=(-H "X-Session-Token: $4")
    curl "${args[@]}"
}
body() { cat "$work/body"; }
error_of() { jq -r '.error' "$work/body"; }

start
check "banner ports differ" 1 $([[ $HTTP != "$UDP" ]] && echo 1 || echo 0)

# Create: 201 with a 32-hex id, a 32-hex token and the ttl.
s=$(call POST /v1/session '{"cartName":"Star Raiders","hostHandle":"ann","hostEndpoint":"127.0.0.1:26100","candidates":"127.0.0.1:26100;10.0.0.2:26100","region":"eu","playerCount":1,"maxPlayers":2,"protocolVersion":7,"visibility":"public","requiresCode":false,"cartArtHash":"ab","kernelCRC32":"1","basicCRC32":"2","hardwareMode":"800XL","videoStandard":"PAL","memoryMode":"64K"}')
check "create status" 201 "$s"
ID=$(jq -r .sessionId "$work/body")
TOKEN=$(jq -r .token "$work/body")
check "create id" 1 $([[ $ID =~ ^[0-9a-f]{32}$ ]] && echo 1 || echo 0)
check "create token" 1 $([[ $TOKEN =~ ^[0-9a-f]{32}$ ]] && echo 1 || echo 0)
check "create ttl" 120 "$(jq -r .ttlSeconds "$work/body")"
check "token not the id" 1 $([[ $TOKEN != "$ID" ]] && echo 1 || echo 0)

s=$(call POST /v1/session '{"hostHandle":"bob","visibility":"private","wssRelayOnly":true}')
check "create private" 201 "$s"
PRIV=$(jq -r .sessionId "$work/body")
PRIVTOKEN=$(jq -r .token "$work/body")

# Create refusals.
for bad in 'not json' '[1,2]' '{"hostHandle":7}' '{"hostHandle":"x","playerCount":4294967296}' \
           '{"hostHandle":"x","requiresCode":"yes"}' '{"cartName":"no host"}'; do
    s=$(call POST /v1/session "$bad")
    check "create refused: $bad" 400 "$s"
    check "create refusal has error: $bad" 1 $([[ -n "$(error_of)" && "$(error_of)" != null ]] && echo 1 || echo 0)
done
check "create refusal text" "hostHandle is required" "$(error_of)"

# List: public sessions only, with the record's fields and no token.
s=$(call GET /v1/sessions)
check "list status" 200 "$s"
check "list count" 1 "$(jq length "$work/body")"
check "list id" "$ID" "$(jq -r '.[0].sessionId' "$work/body")"
check "list candidates" "127.0.0.1:26100;10.0.0.2:26100" "$(jq -r '.[0].candidates' "$work/body")"
check "list state" waiting "$(jq -r '.[0].state' "$work/body")"
check "list keys" "sessionId,cartName,hostHandle,hostEndpoint,candidates,region,playerCount,maxPlayers,protocolVersion,visibility,requiresCode,cartArtHash,createdAt,lastSeen,kernelCRC32,basicCRC32,hardwareMode,videoStandard,memoryMode,state,wssRelayOnly" \
      "$(jq -r '.[0] | keys_unsorted | join(",")' "$work/body")"
check "no token listed" 0 "$(grep -c "$TOKEN" "$work/body")"

# Get by id.
s=$(call GET "/v1/session/$PRIV")
check "get private" 200 "$s"
check "get private relay-only" true "$(jq -r .wssRelayOnly "$work/body")"
s=$(call GET /v1/session/00000000000000000000000000000000)
check "get unknown" 404 "$s"
check "get unknown error" "session not found" "$(error_of)"

# Stats.
s=$(call GET /v1/stats)
check "stats status" 200 "$s"
check "stats" '2 2 0 2' "$(jq -r '"\(.sessions) \(.waiting) \(.playing) \(.hosts)"' "$work/body")"

# Peer hints reach the host once, at its next heartbeat.
s=$(call POST "/v1/session/$ID/peer-hint" '{"joinerHandle":"cy","sessionNonce":"n1","candidates":"127.0.0.1:26200"}')
check "hint status" 200 "$s"
check "hint ok" true "$(jq -r .ok "$work/body")"
s=$(call POST "/v1/session/$ID/peer-hint" '{"joinerHandle":"cy"}')
check "hint without nonce" 400 "$s"
s=$(call POST /v1/session/ffffffffffffffffffffffffffffffff/peer-hint '{"sessionNonce":"n"}')
check "hint unknown" 404 "$s"
s=$(call POST "/v1/session/$ID/heartbeat" "{\"token\":\"$TOKEN\",\"playerCount\":2,\"state\":\"playing\"}")
check "heartbeat status" 200 "$s"
check "heartbeat hint" "cy n1 127.0.0.1:26200" "$(jq -r '.hints[0] | "\(.joinerHandle) \(.sessionNonce) \(.candidates)"' "$work/body")"
check "heartbeat hint age" number "$(jq -r '.hints[0].ageMs | type' "$work/body")"
s=$(call POST "/v1/session/$ID/heartbeat" "{\"token\":\"$TOKEN\",\"playerCount\":2}")
check "second heartbeat has no hints" 0 "$(jq '.hints | length' "$work/body")"
s=$(call GET "/v1/session/$ID")
check "heartbeat state kept" "playing 2" "$(jq -r '"\(.state) \(.playerCount)"' "$work/body")"
s=$(call POST "/v1/session/$ID/heartbeat" '{"token":"wrong","playerCount":2}')
check "heartbeat wrong token" 403 "$s"
check "heartbeat wrong token error" "invalid token" "$(error_of)"
s=$(call POST /v1/session/ffffffffffffffffffffffffffffffff/heartbeat '{"token":"x"}')
check "heartbeat unknown" 404 "$s"
s=$(call POST "/v1/session/$ID/heartbeat" '{"token":5}')
check "heartbeat bad token type" 400 "$s"

# At most 32 pending hints.
for i in $(seq 32); do call POST "/v1/session/$ID/peer-hint" "{\"sessionNonce\":\"h$i\"}" >/dev/null; done
s=$(call POST "/v1/session/$ID/peer-hint" '{"sessionNonce":"h33"}')
check "33rd hint" 429 "$s"
check "33rd hint error" "too many pending hints" "$(error_of)"
call POST "/v1/session/$ID/heartbeat" "{\"token\":\"$TOKEN\"}" >/dev/null
check "32 hints delivered" 32 "$(jq '.hints | length' "$work/body")"

# Unknown routes and methods.
s=$(call GET /v1/nothing)
check "unknown route" 404 "$s"
check "unknown route error" "not found" "$(error_of)"
s=$(call PUT /v1/sessions '{}')
check "wrong method" 405 "$s"
check "wrong method error" "method not allowed" "$(error_of)"
s=$(call GET "/v1/session/$ID/extra/x")
check "deep path" 404 "$s"

# Bodies over 16 KB are refused by size.
big=$(printf '{"hostHandle":"%s"}' "$(head -c 17000 /dev/zero | tr '\0' a)")
s=$(call POST /v1/session "$big")
check "16 KB limit" 413 "$s"
check "16 KB limit error" "request body too large" "$(error_of)"

# Delete: the token in the header, 403 for a wrong one, 404 once gone.
s=$(call DELETE "/v1/session/$ID" "" wrong)
check "delete wrong token" 403 "$s"
check "delete wrong token error" "invalid token" "$(error_of)"
s=$(call DELETE "/v1/session/$ID" "")
check "delete without token" 403 "$s"
s=$(call DELETE "/v1/session/$ID" "" "$TOKEN")
check "delete" 204 "$s"
check "delete body empty" "" "$(body)"
s=$(call DELETE "/v1/session/$ID" "" "$TOKEN")
check "delete again" 404 "$s"
s=$(call DELETE "/v1/session/$PRIV" "" "$PRIVTOKEN")
check "delete private" 204 "$s"

# At most 1,024 sessions: one curl process makes the requests.
: > "$work/many.cfg"
for i in $(seq 1023); do
    printf 'url = "http://127.0.0.1:%s/v1/session"\nrequest = "POST"\ndata = "{\\"hostHandle\\":\\"h%s\\"}"\noutput = "/dev/null"\nwrite-out = "%%{http_code}\\n"\n' "$HTTP" "$i" >> "$work/many.cfg"
    [[ $i -lt 1023 ]] && echo next >> "$work/many.cfg"
done
codes=$(curl -s -K "$work/many.cfg" | sort | uniq -c | awk '{print $2 "x" $1}' | paste -sd ' ')
check "1024 sessions" "201x1023" "$codes"
s=$(call POST /v1/session '{"hostHandle":"last"}')
check "1024th session" 201 "$s"
s=$(call POST /v1/session '{"hostHandle":"over"}')
check "1025th session" 503 "$s"
check "1025th session error" "lobby full" "$(error_of)"

# Sessions expire after the ttl without heartbeats.
start --ttl 1
s=$(call POST /v1/session '{"hostHandle":"dee"}')
check "short ttl create" 201 "$s"
check "short ttl value" 1 "$(jq -r .ttlSeconds "$work/body")"
SHORT=$(jq -r .sessionId "$work/body")
sleep 1.6
s=$(call GET "/v1/session/$SHORT")
check "expired" 404 "$s"
s=$(call GET /v1/sessions)
check "expired not listed" 0 "$(jq length "$work/body")"

# A request that never completes is dropped after the 5 s read time-out.
exec 3<>"/dev/tcp/127.0.0.1/$HTTP"
printf 'GET /v1/sta' >&3
start_s=$SECONDS
timeout 12 cat <&3 >/dev/null
elapsed=$((SECONDS - start_s))
exec 3<&-
check "read time-out closes" 1 $([[ $elapsed -ge 4 && $elapsed -le 11 ]] && echo 1 || echo 0)

echo "qvlobby: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
