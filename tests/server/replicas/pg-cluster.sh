# A throwaway PostgreSQL cluster in a folder, for the tests and benchmarks of
# servers that share a store. Sourced, not run.
#
# initdb and the server refuse to run as root. Run as root (as in CI), the
# cluster is made and run as Debian's postgres system user, which the
# postgresql package creates, and its folder is handed to that user; run as
# anyone else, as that user. The cluster trusts local connections (it listens
# on 127.0.0.1 and on a socket in its folder only) and has one database and
# superuser, both named zelvora.

pg_bindir() {
    local dir
    dir=$(pg_config --bindir 2>/dev/null)
    if [ -x "$dir/initdb" ]; then
        echo "$dir"
        return
    fi
    for dir in /usr/lib/postgresql/*/bin; do
        [ -x "$dir/initdb" ] && echo "$dir"
    done | sort -V | tail -n 1
}

# free_port: a TCP port of 127.0.0.1 that nothing listens on now, below the
# ports the system hands out for outgoing connections, so that a server that
# is restarted finds its port still free.
free_port() {
    local port low=32768 span
    read -r low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
    span=$((low - 10000))
    [ "$span" -ge 1000 ] || { low=65000 span=25000; }
    for _ in $(seq 1 100); do
        port=$((low - span + RANDOM % span))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    echo "no free port found" >&2
    return 1
}

# pg_as_owner COMMAND...: runs the command as the cluster's owner.
pg_as_owner() {
    if [ "$(id -u)" = 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

# pg_cluster_init DIR PORT [SETTING...]: makes a cluster in DIR/pg that will
# listen on 127.0.0.1:PORT and on a socket in DIR/sock; SETTINGs
# (name=value) go to its configuration. Prints nothing; fails loudly.
pg_cluster_init() {
    local dir=$1 port=$2 bindir setting
    shift 2
    bindir=$(pg_bindir)
    [ -n "$bindir" ] || { echo "initdb not found: install the postgresql package" >&2; return 1; }
    mkdir -p "$dir/pg" "$dir/sock" "$dir/log"
    if [ "$(id -u)" = 0 ]; then
        chmod 755 "$dir"
        chown postgres: "$dir/pg" "$dir/sock" "$dir/log"
        pg_as_owner test -x "$dir/pg" || {
            echo "the postgres user cannot reach $dir: let it through the folders above (chmod o+x)" >&2
            return 1
        }
    fi
    chmod 700 "$dir/pg"
    pg_as_owner "$bindir/initdb" -D "$dir/pg" -U zelvora -E UTF8 --locale=C --auth=trust >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log" >&2; return 1; }
    {
        echo "listen_addresses = '127.0.0.1'"
        echo "port = $port"
        echo "unix_socket_directories = '$dir/sock'"
        echo "max_connections = 200"
        for setting in "$@"; do
            echo "$setting"
        done
    } >>"$dir/pg/postgresql.conf"
    echo "$port" >"$dir/port"
    pg_cluster_start "$dir" || return 1
    pg_as_owner "$bindir/createdb" -h "$dir/sock" -p "$port" -U zelvora zelvora
}

# pg_cluster_uri DIR: the URI of the cluster's database over TCP.
pg_cluster_uri() {
    echo "postgresql://zelvora@127.0.0.1:$(cat "$1/port")/zelvora"
}

pg_cluster_start() {
    pg_as_owner "$(pg_bindir)/pg_ctl" -D "$1/pg" -l "$1/log/server.log" -w -t 30 start >/dev/null
}

# pg_cluster_stop DIR [MODE]: MODE fast (the default) or immediate.
pg_cluster_stop() {
    [ -f "$1/pg/postmaster.pid" ] || return 0
    pg_as_owner "$(pg_bindir)/pg_ctl" -D "$1/pg" -m "${2:-fast}" -w -t 30 stop >/dev/null
}

# pg_cluster_sql DIR SQL: runs SQL in the database and prints the rows.
pg_cluster_sql() {
    pg_as_owner "$(pg_bindir)/psql" -X -q -A -t -h "$1/sock" -p "$(cat "$1/port")" -U zelvora -d zelvora -c "$2"
}
