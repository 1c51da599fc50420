#!/usr/bin/env bash
# Measures several copies of zelvora-server behind nginx, sharing PostgreSQL,
# on this machine, with the real table:
#   - a small request (one address looked up) a second: one copy alone, and
#     through nginx with 1, 2 and 3 copies (wrk, keep-alive);
#   - a speed-test count and a board post a second, and their latency, with
#     the writes in SQLite (one server) and in PostgreSQL (through nginx).
# Every program here shares the same cores, wrk included: divide by the
# number of cores (nproc) for the figure per core. Not run by CI.
#
# Usage: bench/server/replicas.sh [SECONDS_PER_RUN]   (default 5)
# Needs the app preset's build (cmake --preset app && cmake --build --preset app), wrk, nginx, curl
# and PostgreSQL's server programs (scripts/deps/apt-server.txt).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
# shellcheck source=bench/server/common.sh
source bench/server/common.sh
# shellcheck source=tests/server/replicas/pg-cluster.sh
source tests/server/replicas/pg-cluster.sh
# shellcheck source=tests/server/replicas/front.sh
source tests/server/replicas/front.sh

server=${ZELVORA_SERVER:-build/app/server/zelvora-server}
duration=${1:-5}
[ -x "$server" ] || { echo "bench: build $server first" >&2; exit 1; }
[ -f data/qqwry.ipdb ] || { echo "bench: fetch data/qqwry.ipdb first (scripts/fetch-data.sh)" >&2; exit 1; }
for tool in wrk nginx curl; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing; run scripts/setup.sh" >&2; exit 1; }
done

work=$(mktemp -d /tmp/zelvora-bench-replicas.XXXXXX)
chmod 711 "$work"
pids=()
cleanup() {
    set +e
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    [ -f "$work/nginx.pid" ] && kill -QUIT "$(cat "$work/nginx.pid")" 2>/dev/null
    pg_cluster_stop "$work/db" fast 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# start_copy N [OPTION...]: a copy on port[N] with its own copy of the table.
declare -A port pid_of
start_copy() {
    local n=$1
    shift
    "$server" --db "$work/z$n.db" --listen "127.0.0.1:${port[$n]}" --trusted-proxy 127.0.0.1 \
        --speedtests-per-minute 0 "$@" \
        2>>"$work/copy$n.log" &
    pid_of[$n]=$!
    pids+=($!)
}
stop_copy() {
    kill "${pid_of[$1]}"
    wait "${pid_of[$1]}" || true
}

# start_front N: nginx over copies 1..N, from the documented configuration.
start_front() {
    local n=$1 i
    [ -f "$work/nginx.pid" ] && { kill -QUIT "$(cat "$work/nginx.pid")"; sleep 0.5; }
    sed -e "s/listen 80;/listen 127.0.0.1:$nginx_port;/" server/nginx-replicas.conf >"$work/zelvora.conf"
    for i in 1 2 3; do
        if [ "$i" -le "$n" ]; then
            sed -i "s/127.0.0.1:848$i /127.0.0.1:${port[$i]} /" "$work/zelvora.conf"
        else
            sed -i "/127.0.0.1:848$i /d" "$work/zelvora.conf"
        fi
    done
    front_config "$work" "$work/zelvora.conf" auto 4096
    nginx -c "$work/nginx.conf" -p "$work"
    wait_for "http://127.0.0.1:$nginx_port/healthz"
}

# rate URL [WRK OPTION...]: requests a second, and the mean latency.
rate() {
    local url=$1 out
    shift
    out=$(wrk -t2 -c32 -d"${duration}s" "$@" "$url")
    if grep -q "Non-2xx\|Socket errors" <<<"$out"; then
        echo "bench: failures in the run of $url:" >&2
        echo "$out" >&2
    fi
    printf '%8.0f req/s, latency %s' "$(awk '/Requests\/sec/ { print $2 }' <<<"$out")" \
        "$(awk '/Latency/ { print $2; exit }' <<<"$out")"
}

# A board post a request, each as another client address (posts are limited
# per address), with a token the board gave out. Sent to a copy itself, which
# believes X-Forwarded-For from loopback: nginx would replace it.
post_script() {
    cat >"$work/post.lua" <<LUA
local n = 0
request = function()
    n = n + 1
    local body = "token=$1&name=bench&text=message+" .. n
    local headers = {}
    headers["Content-Type"] = "application/x-www-form-urlencoded"
    headers["X-Forwarded-For"] = string.format("10.%d.%d.%d", math.floor(n / 65536) % 256,
                                               math.floor(n / 256) % 256, n % 256)
    return wrk.format("POST", "/MessBoard.asp", headers, body)
end
LUA
}
token_of() {
    curl -fs "$1/MessBoard.asp" | grep -o 'name="token" value="[^"]*"' | sed 's/.*value="//; s/"$//'
}

for n in 1 2 3; do
    port[$n]=$(free_port)
done
nginx_port=$(free_port)
lookup="/cgi-bin/getclientip.asp?IP=8.8.8.8"

echo "importing the table"
"$server" import data/qqwry.ipdb --db "$work/z.db" 2>/dev/null
for n in 1 2 3; do
    cp "$work/z.db" "$work/z$n.db"
done
echo "making a PostgreSQL cluster (default settings: fsync on)"
pg_cluster_init "$work/db" "$(free_port)" >/dev/null
uri=$(pg_cluster_uri "$work/db")

echo
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "runs of ${duration}s, wrk -t2 -c32 on the same cores"
echo
echo "== writes in SQLite, one server alone"
start_copy 1
wait_for "http://127.0.0.1:${port[1]}/healthz"
direct="http://127.0.0.1:${port[1]}"
echo "lookup, one copy alone:          $(rate "$direct$lookup")"
echo "speed-test count (SQLite):       $(rate "$direct/speedtest/SPDTSTCNT.ASP")"
post_script "$(token_of "$direct")"
echo "board post (SQLite):             $(rate "$direct/MessBoard.asp" -s "$work/post.lua")"
stop_copy 1

echo
echo "== writes in PostgreSQL, copies behind nginx"
for n in 1 2 3; do
    cp "$work/z.db" "$work/z$n.db"
    rm -f "$work/z$n-messages.db"
done
for n in 1 2 3; do
    start_copy "$n" --shared-store "$uri"
    wait_for "http://127.0.0.1:${port[$n]}/healthz"
    start_front "$n"
    echo "lookup through nginx, $n cop$([ "$n" = 1 ] && echo "y " || echo "ies"): $(rate "http://127.0.0.1:$nginx_port$lookup")"
done
front="http://127.0.0.1:$nginx_port"
echo "speed-test count (PostgreSQL):   $(rate "$front/speedtest/SPDTSTCNT.ASP")"
post_script "$(token_of "$front")"
echo "board post (PostgreSQL):         $(rate "http://127.0.0.1:${port[1]}/MessBoard.asp" -s "$work/post.lua")"
echo "lookup, one copy alone, 3 up:    $(rate "http://127.0.0.1:${port[1]}$lookup")"
echo
echo "messages stored: $(pg_cluster_sql "$work/db" "SELECT count(*) FROM message")"
