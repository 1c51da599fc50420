# shellcheck shell=bash
# nginx in front of the server copies, as a program of its own: everything it
# writes (pid, logs, temporary files) stays in one folder. Sourced by the
# replicas test and bench/server/replicas.sh.

# front_config WORK SITE WORKERS CONNECTIONS: writes WORK/nginx.conf, which
# serves the site configuration SITE (server/nginx-replicas.conf with the
# test's ports) with WORKERS worker processes of CONNECTIONS connections each.
# Start it with: nginx -c WORK/nginx.conf -p WORK
front_config() {
    local work=$1 site=$2 workers=$3 connections=$4
    mkdir -p "$work/logs"
    cat >"$work/nginx.conf" <<CONF
worker_processes $workers;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections $connections; }
http {
    access_log off;
    client_body_temp_path $work/logs/body;
    proxy_temp_path $work/logs/proxy;
    fastcgi_temp_path $work/logs/fastcgi;
    uwsgi_temp_path $work/logs/uwsgi;
    scgi_temp_path $work/logs/scgi;
    include $site;
}
CONF
}
