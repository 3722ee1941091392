#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the database tests, on a loopback port, with trust
# authentication for 127.0.0.1 only and its sockets in its own folder.
#
#   tools/pg-test-cluster.sh start DIR [PORT]   create (first time) and start the cluster in DIR,
#                                               create the database reportpack_test, and print
#                                               its connection string on stdout
#   tools/pg-test-cluster.sh env DIR            print the export lines the tests read:
#                                               eval "$(tools/pg-test-cluster.sh env DIR)"
#   tools/pg-test-cluster.sh stop DIR           stop it (DIR stays; remove it yourself)
#
# PORT defaults to 55432. Run as root, the server runs as the postgres user (it refuses to run
# as root); run as anyone else, it runs as that user. PG_BINDIR overrides the folder of the
# server's programs (default: the newest /usr/lib/postgresql/*/bin).
set -euo pipefail

database=reportpack_test
superuser=postgres
odbc_driver="PostgreSQL Unicode"

usage() {
    echo "usage: $0 start DIR [PORT] | env DIR | stop DIR" >&2
    exit 2
}

die() {
    echo "pg-test-cluster: $*" >&2
    exit 1
}

(($# >= 2)) || usage
command=$1
dir=$2
port=${3:-55432}
[[ $port =~ ^[0-9]+$ ]] || die "port '$port' is not a number"

if [[ -z ${PG_BINDIR:-} ]]; then
    PG_BINDIR=$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V | tail -1)
fi
[[ -x ${PG_BINDIR:-}/pg_ctl ]] ||
    die "no PostgreSQL server programs found (install postgresql, or set PG_BINDIR)"

if [[ $command == start ]]; then mkdir -p "$dir"; fi
[[ -d $dir ]] || die "no folder $dir"
dir=$(cd "$dir" && pwd)
data=$dir/data
log=$dir/server.log

# Runs a server program as the cluster's owner, from a folder that owner may enter.
as_owner() {
    if ((EUID == 0)); then
        (cd "$dir" && runuser -u postgres -- "$@")
    else
        (cd "$dir" && "$@")
    fi
}

running() {
    [[ -f $data/postmaster.pid ]] && as_owner "$PG_BINDIR/pg_ctl" -D "$data" status >/dev/null 2>&1
}

cluster_port() {
    sed -n "s/^port = \([0-9]*\)$/\1/p" "$data/reportpack.conf" 2>/dev/null || true
}

psql_admin() {
    "$PG_BINDIR/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$(cluster_port)" -U "$superuser" \
        -d postgres "$@"
}

print_env() {
    local p
    p=$(cluster_port)
    [[ -n $p ]] || die "no cluster in $dir"
    echo "export REPORTPACK_TEST_PG='postgresql://$superuser@127.0.0.1:$p/$database'"
    # BoolsAsChar=0: the driver otherwise describes boolean columns as text.
    local odbc="Driver=$odbc_driver;Server=127.0.0.1;Port=$p;Database=$database;Uid=$superuser;BoolsAsChar=0"
    echo "export REPORTPACK_TEST_ODBC='odbc:$odbc'"
}

start() {
    if ((EUID == 0)); then
        id postgres >/dev/null 2>&1 || die "there is no postgres user (install postgresql)"
        chown postgres: "$dir"
        as_owner test -w "$dir" ||
            die "the postgres user cannot write to $dir (is a folder above it closed to others?)"
    fi

    if ! running && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        die "port $port on 127.0.0.1 is already in use"
    fi

    if [[ ! -f $data/PG_VERSION ]]; then
        echo "pg-test-cluster: initdb in $data" >&2
        as_owner "$PG_BINDIR/initdb" -D "$data" -U "$superuser" -A trust -E UTF8 --locale=C \
            --no-sync >"$dir/initdb.log" 2>&1 || {
            cat "$dir/initdb.log" >&2
            die "initdb failed"
        }
        # Loopback TCP and the sockets in DIR, nothing else.
        as_owner tee "$data/pg_hba.conf" >/dev/null <<'EOF'
# TYPE  DATABASE  USER  ADDRESS       METHOD
local   all       all                 trust
host    all       all   127.0.0.1/32  trust
EOF
        echo "include_if_exists = 'reportpack.conf'" |
            as_owner tee -a "$data/postgresql.conf" >/dev/null
    fi

    if running; then
        [[ $(cluster_port) == "$port" ]] ||
            die "the cluster in $dir is already running on port $(cluster_port)"
    else
        # Written on every start, so that a cluster can be started again on another port. The
        # data is thrown away afterwards: no need to make it survive a crash.
        as_owner tee "$data/reportpack.conf" >/dev/null <<EOF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir'
max_connections = 200
fsync = off
synchronous_commit = off
full_page_writes = off
EOF
        if ! as_owner "$PG_BINDIR/pg_ctl" -D "$data" -l "$log" -w -t 60 start >/dev/null; then
            tail -n 30 "$log" >&2 || true
            die "the server did not start (log: $log)"
        fi
    fi

    if [[ -z $(psql_admin -tAc "select 1 from pg_database where datname = '$database'") ]]; then
        psql_admin -c "create database $database"
    fi
    echo "pg-test-cluster: running in $dir on 127.0.0.1:$port" >&2
    echo "postgresql://$superuser@127.0.0.1:$port/$database"
}

stop() {
    if running; then
        as_owner "$PG_BINDIR/pg_ctl" -D "$data" -m fast -w -t 60 stop >/dev/null
        echo "pg-test-cluster: stopped the cluster in $dir" >&2
    fi
}

case $command in
start) start ;;
env) print_env ;;
stop) stop ;;
*) usage ;;
esac
