#!/bin/bash
# Sends the requests of requests.txt to a server serving the real table and
# hashes each reply, to show that a change to the server left every reply as
# it was, byte for byte.
#   replies.sh SERVER DB record   writes replies.sha256 beside this script
#   replies.sh SERVER DB check    compares with it (the ctest test)
# With ZELVORA_REPLIES_DIR set, each reply as hashed is kept there too, as
# 001, 002, ... in the order of requests.txt, to compare two builds' replies.
set -euo pipefail
if [ $# -ne 3 ] || { [ "$3" != record ] && [ "$3" != check ]; }; then
    echo "usage: replies.sh SERVER DB record|check" >&2
    exit 2
fi
server=$1 db=$2 mode=$3
here=$(cd "$(dirname "$0")" && pwd)
expected="$here/replies.sha256"
export LC_ALL=C

work=$(mktemp -d)
pid=
cleanup()
{
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# A board of its own, so that nothing is written beside the shared table.
"$server" --db "$db" --messages-db "$work/board.db" --listen 127.0.0.1:0 --threads 2 2>"$work/log" &
pid=$!
port=
for _ in $(seq 600); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/log")
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$work/log" >&2; exit 1; }
    sleep 0.5
done
[ -n "$port" ] || { echo "the server did not listen" >&2; cat "$work/log" >&2; exit 1; }

n=0
while IFS= read -r line; do
    case $line in '' | '#'*) continue ;; esac
    read -r method target body <<<"$line"
    # A fixed Host, which the home page repeats, rather than the port of this run.
    args=(-sS -g -i --raw -X "$method" -H "Expect:" -H "Host: 127.0.0.1:8480")
    if [ "$method" = POST ]; then
        args+=(-H "Content-Type: application/json" --data-binary "$body")
    fi
    curl "${args[@]}" "http://127.0.0.1:$port$target" >"$work/reply"
    # What differs from one run to the next: the time of the reply and the
    # board form's token, which holds the time and a per-board secret.
    sed -e 's/^Date: .*\r$/Date: -\r/' -e 's/\(name="token" value="\)[^"]*"/\1-"/' "$work/reply" \
        >"$work/normalised"
    n=$((n + 1))
    if [ -n "${ZELVORA_REPLIES_DIR:-}" ]; then
        mkdir -p "$ZELVORA_REPLIES_DIR"
        cp "$work/normalised" "$ZELVORA_REPLIES_DIR/$(printf %03d "$n")"
    fi
    hash=$(sha256sum <"$work/normalised")
    printf '%s  %s %s\n' "${hash%% *}" "$method" "$target"
done <"$here/requests.txt" >"$work/replies.sha256"

if [ "$mode" = record ]; then
    cp "$work/replies.sha256" "$expected"
    echo "recorded $(wc -l <"$expected") replies in $expected"
else
    if ! diff -u "$expected" "$work/replies.sha256"; then
        echo "replies differ from those recorded in $expected (lines marked + are this build's)" >&2
        exit 1
    fi
    echo "$(wc -l <"$expected") replies as recorded"
fi
