#!/usr/bin/env bash
# Compares zelvora-server as built from an earlier commit with zelvora-server
# as it is now, each reading a database imported by its own version: the time
# from start to first answer and the memory then held, then the 50-row page of
# the whole table and the lookup reply of 8.8.8.8 against nginx serving the
# same bytes as static files, in one run, the three in turn. Prints the load
# times, the memory, the median rates and the ratios.
# Not run by CI. Uses loopback ports 18483, 18484 and 18492.
#
# Usage: bench/server/before-after.sh COMMIT [SECONDS_PER_WRK_RUN [ROUNDS]]
#        (defaults 3 and 5)
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=bench/server/common.sh
source bench/server/common.sh

base_commit=$(git rev-parse --verify "${1:?give the commit to compare with}^{commit}")
duration=${2:-3}
rounds=${3:-5}
threads=2
connections=32
before_port=18483
after_port=18484
nginx_port=18492

for p in $before_port $after_port $nginx_port; do
    if curl -s -o /dev/null "http://127.0.0.1:$p/"; then
        echo "bench: port $p is taken; stop what listens there first" >&2
        exit 1
    fi
done
for tool in wrk nginx curl; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing; run scripts/setup.sh" >&2; exit 1; }
done

scripts/fetch-data.sh
cmake --preset app >/dev/null
cmake --build --preset app --target zelvora-server >/dev/null
after=build/app/server/zelvora-server

work=$(mktemp -d /tmp/zelvora-before-after.XXXXXX)
pids=()
cleanup() {
    stop_servers "$work" "${pids[@]}"
    git worktree remove --force "$work/source" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
chmod 755 "$work"

echo "bench: building zelvora-server at ${base_commit:0:12}" >&2
git worktree add --detach -q "$work/source" "$base_commit"
# The same preset in the earlier commit's tree, so both builds are made alike.
(cd "$work/source" && cmake --preset app >/dev/null && cmake --build --preset app --target zelvora-server >/dev/null)
before=$work/source/build/app/server/zelvora-server

"$before" import data/qqwry.ipdb --db "$work/before.db" 2>/dev/null
"$after" import data/qqwry.ipdb --db "$work/after.db" 2>/dev/null

page=/cgi-bin/getiplist.asp?PageNum=3\&PageLine=50\&qtype=0
lookup=/cgi-bin/getclientip.asp?IP=8.8.8.8
# start NAME BINARY DB PORT: starts a server alone, so that its load is timed
# on an idle machine, and notes its memory once it has answered a page and a
# lookup.
start() {
    local name=$1 binary=$2 db=$3 port=$4 started ready
    started=$(date +%s.%N)
    "$binary" --db "$db" --listen "127.0.0.1:$port" 2>>"$work/server.log" &
    pids+=($!)
    wait_for "http://127.0.0.1:$port$page"
    ready=$(date +%s.%N)
    curl -fs -o /dev/null "http://127.0.0.1:$port$lookup"
    printf '%-28s %9.2f s %9s %9s\n' "$name" "$(awk -v a="$started" -v b="$ready" 'BEGIN { print b - a }')" \
        "$(awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/${pids[-1]}/status")" \
        "$(awk '/^VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/${pids[-1]}/status")" >>"$work/memory"
}
printf '%-28s %11s %9s %9s\n' "server start" "to ready" "RSS MiB" "peak MiB" >"$work/memory"
start "before (${base_commit:0:12})" "$before" "$work/before.db" $before_port
start "after (this tree)" "$after" "$work/after.db" $after_port
cat "$work/memory"

mkdir -p -m 755 "$work/www"
curl -fs -o "$work/www/page50" "http://127.0.0.1:$after_port$page"
cmp -s "$work/www/page50" <(curl -fs "http://127.0.0.1:$before_port$page") || {
    echo "bench: the two servers answer the page differently" >&2
    exit 1
}
curl -fs -o "$work/www/lookup" "http://127.0.0.1:$after_port$lookup"
cmp -s "$work/www/lookup" <(curl -fs "http://127.0.0.1:$before_port$lookup") || {
    echo "bench: the two servers answer the lookup differently" >&2
    exit 1
}
start_nginx "$work" $nginx_port $threads
wait_for "http://127.0.0.1:$nginx_port/page50"

rate() {
    wrk -t$threads -c$connections -d"${duration}s" "$1" | awk '/Requests\/sec/ { print $2 }'
}

# compare NAME NGINX_PATH OUR_PATH: rounds of wrk runs on each server in turn,
# then the medians and ratios.
compare() {
    local name=$1 static=$2 target=$3
    echo "bench: $name, $rounds rounds of ${duration}s wrk runs on each server in turn" >&2
    local nginx_rates=() before_rates=() after_rates=() before_ratios=() after_ratios=() change=()
    local round n b a
    for round in $(seq "$rounds"); do
        n=$(rate "http://127.0.0.1:$nginx_port$static")
        b=$(rate "http://127.0.0.1:$before_port$target")
        a=$(rate "http://127.0.0.1:$after_port$target")
        echo "bench: round $round: nginx $n, before $b, after $a requests/s" >&2
        nginx_rates+=("$n")
        before_rates+=("$b")
        after_rates+=("$a")
        before_ratios+=("$(awk -v x="$b" -v y="$n" 'BEGIN { printf "%.4f", x / y }')")
        after_ratios+=("$(awk -v x="$a" -v y="$n" 'BEGIN { printf "%.4f", x / y }')")
        change+=("$(awk -v x="$a" -v y="$b" 'BEGIN { printf "%.4f", x / y }')")
    done
    printf '%-28s %12s %14s\n' "$name" "requests/s" "ratio"
    printf '%-28s %12s %14s\n' "nginx, same bytes" "$(median "${nginx_rates[@]}")" "1"
    printf '%-28s %12s %14s\n' "before (${base_commit:0:12})" "$(median "${before_rates[@]}")" \
        "$(median "${before_ratios[@]}") of nginx"
    printf '%-28s %12s %14s\n' "after (this tree)" "$(median "${after_rates[@]}")" \
        "$(median "${after_ratios[@]}") of nginx"
    printf '%-28s %12s %14s\n' "after / before" "" "$(median "${change[@]}")"
}

compare "50-row page" /page50 "$page"
compare "lookup of 8.8.8.8" /lookup "$lookup"
