# Shared by the server benchmarks; sourced, not run.

# wait_for URL: waits up to 30 s for the URL to answer.
wait_for() {
    for _ in $(seq 1 600); do
        curl -fs -o /dev/null "$1" && return 0
        sleep 0.05
    done
    echo "bench: $1 does not answer" >&2
    exit 1
}

# stop_servers WORK PID...: stops the servers of a run and the nginx that
# start_nginx started in WORK, if any.
stop_servers() {
    local work=$1 pid
    shift
    for pid in "$@"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ -f "$work/nginx.pid" ]; then
        kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
    fi
}

# start_nginx WORK PORT WORKERS: serves the files in WORK/www as static GBK
# text on 127.0.0.1:PORT, as plainly and quickly as nginx can; its pid file is
# WORK/nginx.pid.
start_nginx() {
    local work=$1 port=$2 workers=$3
    mkdir -p -m 755 "$work/www" "$work/logs"
    cat >"$work/nginx.conf" <<CONF
worker_processes $workers;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    tcp_nodelay on;
    keepalive_requests 10000000;
    default_type "text/plain; charset=GBK";
    client_body_temp_path $work/logs/body;
    proxy_temp_path $work/logs/proxy;
    fastcgi_temp_path $work/logs/fastcgi;
    uwsgi_temp_path $work/logs/uwsgi;
    scgi_temp_path $work/logs/scgi;
    server {
        listen 127.0.0.1:$port;
        root $work/www;
    }
}
CONF
    nginx -c "$work/nginx.conf" -p "$work"
}

# median VALUE...: the middle value (the upper one of an even count).
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
