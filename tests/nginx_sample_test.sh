#!/usr/bin/env bash
# The shipped nginx sample, whole: real nginx from dist/kupra2-nginx.conf
# (by scripts/world-engines, on 127.0.0.1) in front of a real
# kupra2-server on SQLite, every route through it over http and https
# (a certificate made for the test), each answer's status, compression and
# caching, and the client's address handed to the server.
#   nginx_sample_test.sh SITE KUPRA2-SIM KUPRA2-SERVER
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
engines=$here/../scripts/world-engines
site_built=$1
sim=$2
server=$3
work=$(mktemp -d)
# nginx's workers (nobody, when run as root) read the page from here.
chmod 0755 "$work"
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2> /dev/null && wait "$server_pid" 2> /dev/null
    "$engines" stop "$work"
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The page as the build made it, and one file named by its contents' hash,
# as a versioned file would be.
cp -R "$site_built" "$work/site"
chmod -R a+rX "$work/site"
for f in index.html sw.js kupra2.js kupra2.wasm; do
    for form in gz br; do [ -f "$work/site/$f.$form" ] || fail "the build made no $f.$form"; done
done
for f in world.js world.js.gz world.js.br; do cp "$work/site/$f" "$work/site/${f/world/world.0123abcd}"; done

# --- the server and nginx ---------------------------------------------------------
# One submission an address at a time, so the rate shows which address the
# server took a request for.
mkdir -p "$work/tmp"
TMPDIR=$work/tmp "$server" serve --db "$work/world.db" --port 0 --behind-proxy --rate 1 --burst 1 \
    > "$work/server.out" 2> "$work/server.err" &
server_pid=$!
for _ in $(seq 200); do
    grep -q '^listening on ' "$work/server.out" && break
    kill -0 "$server_pid" 2> /dev/null || { cat "$work/server.err"; fail "the server did not start"; }
    sleep 0.05
done
server_port=$(sed -n 's/^listening on http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.out")
[ -n "$server_port" ] || fail "the server said: $(cat "$work/server.out")"
"$engines" watch $$ "$work"
port=$("$engines" nginx-start "$work" "$work/site" "$server_port")
tls_port=$(cat "$work/nginx-tls-port")
http=http://127.0.0.1:$port
https=https://127.0.0.1:$tls_port

# A game to enter, played by the sim tool.
mkdir -p "$work/game"
grep -v '^#' "$here/replays/game-1-round.keys" > "$work/keys"
"$sim" play --dir "$work/game" --keys "$work/keys" --date 2026-12-21 --record "$work/game.log" > /dev/null
sent=$("$sim" send "$work/game.log" --server "$http" 2>&1) || fail "send through nginx: $sent"
grep -q '^entered: rank 1' <<< "$sent" || fail "send through nginx: $sent"
# A game of ten rounds, whose Watch link carries a replay of some 20 KB,
# from a client of its own.
python3 -c 'import json, sys; print(json.dumps({"log": open(sys.argv[1]).read(), "table": None}))' \
    "$here/replays/game-10-rounds.keys" > "$work/ten-rounds.json"
entered=$(curl -s --max-time 30 -o /dev/null -w '%{http_code}' --interface 127.0.0.5 \
    -H 'Content-Type: application/json' --data-binary @"$work/ten-rounds.json" "$http/api/entries")
[ "$entered" = 201 ] || fail "the game of ten rounds was answered $entered"

# --- every route ----------------------------------------------------------------
# ask URL ACCEPT-ENCODING: "STATUS ENCODING CACHE-CONTROL TYPE" of the answer
# (- for a header not sent); the body in $work/body.
ask() {
    local headers
    headers=$(curl -s --max-time 10 --cacert "$work/nginx/tls/cert.pem" -o "$work/body" -D - \
        ${2:+-H "Accept-Encoding: $2"} "$1" | tr -d '\r')
    awk '
        { name = tolower($1) }
        NR == 1 { status = $2 }
        name == "content-encoding:" { enc = $2 }
        name == "cache-control:" { sub(/^[^:]*: */, ""); cache = $0 }
        name == "content-type:" { type = $2; sub(/;.*/, "", type) }
        END { printf "%s %s %s %s\n", status, enc ? enc : "-", cache ? cache : "-", type ? type : "-" }' \
        <<< "$headers" | sed 's/public, max-age=31536000, immutable/year/'
}
wasm_size=$(stat -c %s "$work/site/kupra2.wasm")
# URL (after the scheme's address)   Accept-Encoding   the answer wanted
while read -r path encoding want; do
    [ "$encoding" = none ] && encoding=
    for base in "$http" "$https"; do
        got=$(ask "$base$path" "$encoding")
        [ "$got" = "$want" ] || fail "$base$path (Accept-Encoding: ${encoding:-none}): $got, wanted $want"
    done
done << 'EOF'
/                           br,gzip  200 br no-cache text/html
/index.html                 gzip     200 gzip no-cache text/html
/kupra2.wasm                gzip,br  200 br no-cache application/wasm
/kupra2.wasm                gzip     200 gzip no-cache application/wasm
/kupra2.wasm                none     200 - no-cache application/wasm
/kupra2.js                  br       200 br no-cache application/javascript
/sw.js                      gzip     200 gzip no-cache application/javascript
/build.json                 gzip     200 gzip no-cache application/json
/world.0123abcd.js          br       200 br year application/javascript
/no-such-file               gzip     404 - - text/html
/api/entries?top=10         none     200 - - application/json
/api/entries/1/replay       gzip     200 gzip - application/json
/api/entries/3/replay       none     404 - - application/json
/api/starts/daily           none     200 - - application/json
/world                      none     200 - - text/html
/world/watch/1              none     303 - - -
/world/watch/2              none     303 - - -
/world/watch/3              none     404 - - text/plain
/healthz                    none     404 - - text/html
/metrics                    none     404 - - text/html
EOF

# A start dealt for a game to come: a request nginx never keeps, each
# answered by a server.
for n in 1 2; do
    dealt=$(curl -s --max-time 10 --cacert "$work/nginx/tls/cert.pem" -X POST -o "$work/start$n" -w '%{http_code}' \
        "$https/api/starts")
    [ "$dealt" = 201 ] || fail "POST /api/starts: $dealt $(cat "$work/start$n")"
done
! cmp -s "$work/start1" "$work/start2" || fail "two starts dealt alike: $(cat "$work/start1")"

# The files as they are, byte for byte, whichever form was sent.
curl -sf --max-time 10 -o "$work/wasm" "$http/kupra2.wasm"
[ "$(stat -c %s "$work/wasm")" -eq "$wasm_size" ] || fail "kupra2.wasm sent uncompressed is not the file"
curl -sf --max-time 10 -H 'Accept-Encoding: br' -o "$work/wasm.br" "$http/kupra2.wasm"
brotli -dc "$work/wasm.br" | cmp -s - "$work/site/kupra2.wasm" || fail "kupra2.wasm sent in Brotli is not the file"
curl -sf --max-time 10 -H 'Accept-Encoding: gzip' -o "$work/wasm.gz" "$http/kupra2.wasm"
gzip -dc "$work/wasm.gz" | cmp -s - "$work/site/kupra2.wasm" || fail "kupra2.wasm sent in gzip is not the file"

# A revalidation of the page is answered without the page.
etag=$(curl -s --max-time 10 -D - -o /dev/null "$http/index.html" | tr -d '\r' | sed -n 's/^[Ee][Tt]ag: //p')
[ -n "$etag" ] || fail "index.html comes without an ETag"
[ "$(curl -s --max-time 10 -o /dev/null -w '%{http_code}' -H "If-None-Match: $etag" "$http/index.html")" = 304 ] ||
    fail "index.html is sent again although it is unchanged"

# Watch leads to the page playing the entry's replay, over https as over
# http.
for base in "$http" "$https"; do
    for id in 1 2; do
        location=$(curl -s --max-time 10 --cacert "$work/nginx/tls/cert.pem" -D - -o /dev/null \
            "$base/world/watch/$id" | tr -d '\r' | sed -n 's/^[Ll]ocation: //p')
        [[ $location == */#replay=* ]] || fail "$base/world/watch/$id leads to '$location'"
    done
done
# The replay download is the log that was sent.
curl -sf --max-time 10 "$https/api/entries/1/replay" --cacert "$work/nginx/tls/cert.pem" |
    python3 -c 'import json, sys; sys.stdout.write(json.load(sys.stdin)["log"])' > "$work/downloaded.log"
cmp -s "$work/downloaded.log" "$work/game.log" || fail "the replay downloaded is not the log sent"

# --- the client's address ---------------------------------------------------
# Each client is rated by its own address as nginx saw it, whatever it
# claims: two clients on two loopback addresses each have their one
# submission, a second from the first is one too many; a forged
# X-Forwarded-For changes nothing.
submit() {
    curl -s --max-time 10 -o /dev/null -w '%{http_code}' --interface "$1" -H 'Content-Type: application/json' \
        ${2:+-H "X-Forwarded-For: $2"} --data '{"log": "enter\n", "table": null}' "$http/api/entries"
}
[ "$(submit 127.0.0.3)" = 422 ] || fail "the first submission from 127.0.0.3 was not judged"
[ "$(submit 127.0.0.4)" = 422 ] || fail "a submission from 127.0.0.4 was taken for one from 127.0.0.3"
[ "$(submit 127.0.0.3 198.51.100.9)" = 429 ] || fail "a forged X-Forwarded-For passed nginx"
echo "every route through the nginx sample answers as it should, over http and https"
