#!/bin/bash
# Three zelvora-server copies sharing one PostgreSQL behind nginx, all on
# loopback and all started here: under load one copy is killed and started
# again, then PostgreSQL is restarted. Clients must see no failed request
# (nginx retries on another copy), the speed-test counter's values must be
# unique and, but for requests that failed, without gaps, and the board must
# be one board whichever copy answers.
#
# Usage: replicas-test.sh SERVER SMALL_IPDB_WRITER
# Exit status 0 when it passes, 1 when it fails, 77 when a program it needs
# is not installed.
set -u

server=$1
write_ipdb=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=pg-cluster.sh
source "$here/pg-cluster.sh"
# shellcheck source=front.sh
source "$here/front.sh"

skip() {
    echo "SKIP: $*"
    exit 77
}
for program in nginx wrk curl; do
    command -v "$program" >/dev/null || skip "$program is not installed"
done
[ -n "$(pg_bindir)" ] || skip "PostgreSQL's initdb is not installed"
if [ "$(id -u)" = 0 ]; then
    getent passwd postgres >/dev/null || skip "there is no postgres user to run the cluster as"
fi

work=$(mktemp -d /tmp/zelvora-replicas.XXXXXX)
# The cluster's owner (postgres, when run as root) must pass through.
chmod 711 "$work"
declare -A copy_pid port
helpers=() # processes to stop
groups=()  # process groups to stop: the counting loops and their curl
passed=0

cleanup() {
    set +e
    [ -n "${watchdog:-}" ] && kill -KILL -- "-$watchdog" 2>/dev/null
    touch "$work/stop"
    for pid in "${copy_pid[@]}" "${helpers[@]}"; do
        kill -KILL "$pid" 2>/dev/null
    done
    for pid in "${groups[@]}"; do
        kill -KILL -- "-$pid" 2>/dev/null
    done
    [ -f "$work/nginx.pid" ] && kill -QUIT "$(cat "$work/nginx.pid")" 2>/dev/null
    pg_cluster_stop "$work/db" immediate 2>/dev/null
    wait 2>/dev/null
    if [ "$passed" != 1 ]; then
        for log in "$work"/copy*.log "$work/db/log/server.log" "$work/logs/error.log"; do
            [ -f "$log" ] && { echo "--- $log"; tail -n 30 "$log"; }
        done
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
# Stop well before CTest's timeout, whose SIGKILL would leave PostgreSQL and
# nginx running.
setsid bash -c "sleep 100; echo 'FAIL: the test took over 100 s' >&2; kill -TERM $$" &
watchdog=$!

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
step() {
    echo "== $*"
}

# wait_healthz PORT [PID]: waits up to 30 s for the server on PORT, whose
# process is PID, to answer.
wait_healthz() {
    for _ in $(seq 1 300); do
        curl -fs -m 2 -o /dev/null "http://127.0.0.1:$1/healthz" && return 0
        if [ -n "${2:-}" ] && ! kill -0 "$2" 2>/dev/null; then
            fail "the server for port $1 exited"
        fi
        sleep 0.1
    done
    fail "the server on port $1 does not answer /healthz"
}

# start_copy N [OPTION...]: starts copy N on its port with its own SQLite file;
# the counter is asked from one client address as fast as it answers below.
start_copy() {
    local n=$1
    shift
    "$server" --db "$work/z$n.db" --listen "127.0.0.1:${port[$n]}" --trusted-proxy 127.0.0.1 \
        --speedtests-per-minute 0 "$@" \
        >>"$work/copy$n.log" 2>&1 &
    copy_pid[$n]=$!
}

# stop_copy N: stops copy N with SIGTERM; fails unless it exits cleanly
# (under ASan that includes having freed what it made).
stop_copy() {
    local n=$1 status=0
    kill -TERM "${copy_pid[$n]}"
    wait "${copy_pid[$n]}" || status=$?
    unset "copy_pid[$n]"
    [ "$status" = 0 ] || fail "copy $n exited with status $status on SIGTERM"
}

# counter URL: one speed test counted; prints the body without its line break.
counter() {
    curl -fs -m 5 "$1/speedtest/SPDTSTCNT.ASP" | tr -d '\r\n'
}

# post URL FORM_URL ADDRESS NAME TEXT: posts to the board at URL with a form
# fetched from FORM_URL, as the client ADDRESS; prints the status.
post() {
    local token
    token=$(curl -fs -m 5 "$2/MessBoard.asp" | grep -o 'name="token" value="[^"]*"' | sed 's/.*value="//; s/"$//')
    [ -n "$token" ] || fail "no form token from $2"
    curl -s -m 5 -o /dev/null -w '%{http_code}' -H "X-Forwarded-For: $3" --data-urlencode "token=$token" \
        --data-urlencode "name=$4" --data-urlencode "text=$5" "$1/MessBoard.asp"
}

# listed URL TEXT: whether the board at URL shows TEXT on its first page.
listed() {
    curl -fs -m 5 "$1/MessBoard.asp" | grep -qF "$2"
}

for n in 1 2 3; do
    port[$n]=$(free_port) || exit 1
done
nginx_port=$(free_port) || exit 1
copy() { echo "http://127.0.0.1:${port[$1]}"; }
front="http://127.0.0.1:$nginx_port"

step "one server on SQLite counts 5 speed tests and has one message"
"$write_ipdb" "$work/small.ipdb" || fail "cannot write the ipdb file"
"$server" import "$work/small.ipdb" --db "$work/z.db" >"$work/import.log" 2>&1 || fail "import failed"
cp "$work/z.db" "$work/z1.db"
start_copy 1
wait_healthz "${port[1]}" "${copy_pid[1]}"
for expected in 1 2 3 4 5; do
    [ "$(counter "$(copy 1)")" = "[$expected]" ] || fail "the SQLite counter did not count $expected"
done
[ "$(post "$(copy 1)" "$(copy 1)" 192.0.2.1 老用户 单机时代的留言)" = 303 ] || fail "the SQLite board took no post"
stop_copy 1
for n in 1 2 3; do
    cp "$work/z1.db" "$work/z$n.db" 2>/dev/null
    cp "$work/z1-messages.db" "$work/z$n-messages.db" 2>/dev/null
done

step "PostgreSQL, three copies and nginx"
pg_cluster_init "$work/db" "$(free_port)" fsync=off || fail "cannot make the PostgreSQL cluster"
uri=$(pg_cluster_uri "$work/db")
for n in 1 2 3; do
    start_copy "$n" --shared-store "$uri"
done
for n in 1 2 3; do
    wait_healthz "${port[$n]}" "${copy_pid[$n]}"
done
grep -q "$uri" "$work"/copy*.log && fail "a copy logged the connection string"
sed -e "s/127.0.0.1:8481/127.0.0.1:${port[1]}/; s/127.0.0.1:8482/127.0.0.1:${port[2]}/" \
    -e "s/127.0.0.1:8483/127.0.0.1:${port[3]}/; s/listen 80;/listen 127.0.0.1:$nginx_port;/" \
    "$here/../../../server/nginx-replicas.conf" >"$work/zelvora.conf"
front_config "$work" "$work/zelvora.conf" 1 1024
nginx -c "$work/nginx.conf" -p "$work" || fail "nginx did not start"
wait_healthz "$nginx_port"

step "the first copy to reach PostgreSQL brought the counter and the board along"
[ "$(counter "$front")" = "[6]" ] || fail "the shared counter did not go on from 5"
listed "$front" 单机时代的留言 || fail "the SQLite board's message was not copied"

step "one board: posted through one copy, listed by the others, forms taken by any"
[ "$(post "$(copy 1)" "$(copy 1)" 198.51.100.1 甲 经由一号的留言)" = 303 ] || fail "copy 1 took no post"
listed "$(copy 2)" 经由一号的留言 || fail "copy 2 does not list a post made through copy 1"
listed "$(copy 3)" 经由一号的留言 || fail "copy 3 does not list a post made through copy 1"
[ "$(post "$(copy 3)" "$(copy 2)" 198.51.100.2 乙 二号的表单)" = 303 ] || fail "copy 3 refused a form of copy 2"

step "the post limit holds across copies"
for n in 1 2 3; do
    [ "$(post "$(copy "$n")" "$(copy "$n")" 198.51.100.9 丙 "第${n}条")" = 303 ] || fail "post $n was refused"
done
[ "$(post "$(copy 1)" "$(copy 1)" 198.51.100.9 丙 第四条)" = 429 ] || fail "a fourth post in a minute was taken"
[ "$(post "$(copy 2)" "$(copy 2)" 198.51.100.10 丁 别的地址)" = 303 ] || fail "another address was refused"

step "under load: copy 2 killed and started again, then PostgreSQL restarted"
wrk -t2 -c16 -d14s --timeout 10s "$front/cgi-bin/getclientip.asp?IP=8.8.8.8" >"$work/wrk.txt" 2>&1 &
helpers+=($!)
wrk_pid=$!
# Two clients count speed tests as fast as they can, one request at a time,
# writing "BODY<TAB>STATUS" a line.
counting() {
    while [ ! -f "$work/stop" ]; do
        curl -s -m 10 -w '\t%{http_code}' "$front/speedtest/SPDTSTCNT.ASP" | tr -d '\r\n'
        echo
    done
}
export -f counting
export work front
# Each in a process group of its own, so that a failure stops its curl too.
setsid bash -c counting >"$work/count1.txt" &
groups+=($!)
setsid bash -c counting >"$work/count2.txt" &
groups+=($!)
sleep 2
kill -KILL "${copy_pid[2]}"
wait "${copy_pid[2]}" 2>/dev/null
sleep 2
start_copy 2 --shared-store "$uri"
wait_healthz "${port[2]}" "${copy_pid[2]}"
[ "$(post "$front" "$front" 198.51.100.20 戊 重启之前的留言)" = 303 ] || fail "no post through nginx under load"
sleep 1
pg_cluster_stop "$work/db" fast || fail "PostgreSQL did not stop"
sleep 1
pg_cluster_start "$work/db" || fail "PostgreSQL did not start again"
wait "$wrk_pid"
touch "$work/stop"
wait "${groups[@]}" 2>/dev/null
helpers=()
groups=()

step "clients saw no failure"
cat "$work/wrk.txt"
grep -q "requests in" "$work/wrk.txt" || fail "wrk did not run"
grep -q "Socket errors" "$work/wrk.txt" && fail "wrk saw socket errors"
grep -q "Non-2xx" "$work/wrk.txt" && fail "wrk saw failed requests"

step "the counter: answered or a clear 503, unique values, gaps only for failed requests"
cat "$work/count1.txt" "$work/count2.txt" >"$work/counts.txt"
bad=$(grep -Pv '^\[[0-9]+\]\t200$|^Service Unavailable: the shared store cannot be reached\t503$' "$work/counts.txt" | head -n 3)
[ -z "$bad" ] || fail "counter replies that are neither a value nor a clear 503: $bad"
grep -P '\t200$' "$work/counts.txt" | sed 's/^\[\([0-9]*\)\].*/\1/' | sort -n >"$work/values.txt"
answered=$(wc -l <"$work/values.txt")
unavailable=$(grep -c -P '\t503$' "$work/counts.txt")
duplicates=$(uniq -d "$work/values.txt" | head -n 3 | tr '\n' ' ')
[ -z "$duplicates" ] || fail "counter values given twice: $duplicates"
last=$(counter "$front" | tr -d '[]')
[ -n "$last" ] || fail "the counter does not answer after PostgreSQL came back"
[ "$(head -n 1 "$work/values.txt")" -gt 6 ] || fail "a counter value under load is not above 6"
# Taken but never seen: a request cut off by the kill after its update
# committed (nginx then asks another copy), or one answered 503 by a copy
# whose connection broke after its commit.
unseen=$((last - 1 - 6 - answered))
echo "counter: $answered answered, $unavailable answered 503, $unseen value(s) taken but not seen, last $last"
[ "$answered" -ge 10 ] || fail "too few counter requests answered: $answered"
[ "$unseen" -ge 0 ] || fail "fewer values than answers"
[ "$unseen" -le $((unavailable + 2)) ] || fail "$unseen counter values are missing"
for n in 1 2 3; do
    expected="[$((last + n))]"
    [ "$(counter "$(copy "$n")")" = "$expected" ] || fail "copy $n did not count $expected next"
done

step "nothing on the board was lost to the restarts"
for n in 1 2 3; do
    for text in 单机时代的留言 经由一号的留言 重启之前的留言; do
        curl -fs -m 5 "$(copy "$n")/MessBoard.asp?page=1" | grep -qF "$text" || fail "copy $n lost \"$text\""
    done
done

step "every copy stops cleanly"
for n in 1 2 3; do
    stop_copy "$n"
done
passed=1
echo "PASS"
