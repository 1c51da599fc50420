#!/bin/bash
# Starts or stops the PostgreSQL cluster that the store tests share. The
# cluster lies in a folder of its own under /tmp, where its owner (postgres,
# when run as root) can reach it; STATE (in the build tree) gets that folder's
# name in STATE/cluster and the URI of its database in STATE/uri.
# Usage: pg-fixture.sh start|stop STATE. Exits 77 when PostgreSQL is not installed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=pg-cluster.sh
source "$here/pg-cluster.sh"
state=$2

stop() {
    if [ -f "$state/cluster" ]; then
        pg_cluster_stop "$(cat "$state/cluster")" immediate || true
        rm -rf "$(cat "$state/cluster")"
    fi
    rm -rf "$state"
}

case $1 in
start)
    [ -n "$(pg_bindir)" ] || { echo "SKIP: PostgreSQL's initdb is not installed"; exit 77; }
    stop
    mkdir -p "$state"
    dir=$(mktemp -d /tmp/zelvora-pg.XXXXXX)
    chmod 711 "$dir"
    echo "$dir" >"$state/cluster"
    pg_cluster_init "$dir" "$(free_port)" fsync=off
    pg_cluster_uri "$dir" >"$state/uri"
    ;;
stop)
    stop
    ;;
*)
    echo "usage: pg-fixture.sh start|stop STATE" >&2
    exit 2
    ;;
esac
