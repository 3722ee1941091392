#!/usr/bin/env bash
# A throw-away MariaDB server for the database tests, on a loopback port, with a root account
# without password for 127.0.0.1 and its socket, pid file, log and data in its own folder.
#
#   tools/mariadb-test-server.sh start DIR [PORT]   create (first time) and start the server in
#                                                   DIR, create the database reportpack_test,
#                                                   and print its connection string on stdout
#   tools/mariadb-test-server.sh env DIR            print the export lines the tests read:
#                                                   eval "$(tools/mariadb-test-server.sh env DIR)"
#   tools/mariadb-test-server.sh stop DIR           stop it (DIR stays; remove it yourself)
#
# PORT defaults to 53306. Run as root, the server runs as the mysql user (created as a system
# user when missing: Debian's mariadb-server-core, which brings the server without a system
# service, does not create it); run as anyone else, it runs as that user. No option file of the
# machine or of the user is read: the server reads DIR/my.cnf only.
set -euo pipefail

database=reportpack_test
owner=mysql
odbc_driver="MariaDB Unicode"

usage() {
    echo "usage: $0 start DIR [PORT] | env DIR | stop DIR" >&2
    exit 2
}

die() {
    echo "mariadb-test-server: $*" >&2
    exit 1
}

(($# >= 2)) || usage
command=$1
dir=$2
port=${3:-53306}
[[ $port =~ ^[0-9]+$ ]] || die "port '$port' is not a number"

for program in mariadbd mariadb-install-db mariadb; do
    command -v "$program" >/dev/null ||
        die "no $program found (install mariadb-server-core and mariadb-client-core)"
done

if [[ $command == start ]]; then mkdir -p "$dir"; fi
[[ -d $dir ]] || die "no folder $dir"
dir=$(cd "$dir" && pwd)
data=$dir/data
config=$dir/my.cnf
socket=$dir/mariadbd.sock
pidfile=$dir/mariadbd.pid
log=$dir/server.log

# Runs a server program as the server's owner, from a folder that owner may enter.
as_owner() {
    if ((EUID == 0)); then
        (cd "$dir" && runuser -u "$owner" -- "$@")
    else
        (cd "$dir" && "$@")
    fi
}

server_port() {
    sed -n "s/^port = \([0-9]*\)$/\1/p" "$config" 2>/dev/null || true
}

# The server answers on its socket.
answers() {
    [[ -S $socket ]] && mariadb --no-defaults --protocol=socket -S "$socket" -u root \
        -e 'select 1' >/dev/null 2>&1
}

running() {
    [[ -f $pidfile ]] && kill -0 "$(cat "$pidfile")" 2>/dev/null
}

sql_admin() {
    mariadb --no-defaults --protocol=socket -S "$socket" -u root "$@"
}

print_env() {
    local p
    p=$(server_port)
    [[ -n $p ]] || die "no server in $dir"
    echo "export REPORTPACK_TEST_MARIADB='mysql://root@127.0.0.1:$p/$database'"
    local odbc="Driver=$odbc_driver;Server=127.0.0.1;Port=$p;Database=$database;Uid=root"
    echo "export REPORTPACK_TEST_ODBC_MARIADB='odbc:$odbc'"
}

start() {
    if ((EUID == 0)); then
        if ! id "$owner" >/dev/null 2>&1; then
            useradd --system --user-group --no-create-home --home-dir /nonexistent \
                --shell /usr/sbin/nologin "$owner" ||
                die "cannot create the $owner user"
        fi
        chown "$owner": "$dir"
        as_owner test -w "$dir" ||
            die "the $owner user cannot write to $dir (is a folder above it closed to others?)"
    fi

    if ! running && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        die "port $port on 127.0.0.1 is already in use"
    fi

    if running; then
        [[ $(server_port) == "$port" ]] ||
            die "the server in $dir is already running on port $(server_port)"
    else
        # Written on every start, so that a server can be started again on another port. The
        # data is thrown away afterwards: no need to make it survive a crash.
        as_owner tee "$config" >/dev/null <<EOF
[mariadbd]
datadir = $data
socket = $socket
pid-file = $pidfile
log-error = $log
port = $port
bind-address = 127.0.0.1
skip-name-resolve
character-set-server = utf8mb4
collation-server = utf8mb4_bin
max_connections = 300
local-infile = 1
skip-log-bin
innodb_flush_log_at_trx_commit = 0
innodb_doublewrite = 0
innodb_buffer_pool_size = 256M
EOF
        if [[ ! -d $data/mysql ]]; then
            echo "mariadb-test-server: mariadb-install-db in $data" >&2
            as_owner mariadb-install-db --defaults-file="$config" \
                --auth-root-authentication-method=normal --skip-test-db \
                >"$dir/install-db.log" 2>&1 || {
                cat "$dir/install-db.log" >&2
                die "mariadb-install-db failed"
            }
        fi
        # Detached from this shell, so that the server outlives it. What it says before its log
        # is open goes to mariadbd.out.
        as_owner setsid mariadbd --defaults-file="$config" </dev/null >"$dir/mariadbd.out" 2>&1 &
        local server=$! waited=0
        until answers; do
            if ((waited >= 600)) || ! kill -0 "$server" 2>/dev/null; then
                tail -n 30 "$dir/mariadbd.out" "$log" >&2 || true
                die "the server did not start (log: $log)"
            fi
            sleep 0.1
            waited=$((waited + 1))
        done
    fi

    # root without a password over loopback TCP as well as the socket, where it already is.
    sql_admin -e "create user if not exists 'root'@'127.0.0.1';
        grant all privileges on *.* to 'root'@'127.0.0.1' with grant option;
        create database if not exists $database character set utf8mb4 collate utf8mb4_bin;"
    echo "mariadb-test-server: running in $dir on 127.0.0.1:$port" >&2
    echo "mysql://root@127.0.0.1:$port/$database"
}

stop() {
    if running; then
        local pid
        pid=$(cat "$pidfile")
        kill "$pid" 2>/dev/null || true
        local waited=0
        while kill -0 "$pid" 2>/dev/null; do
            ((waited < 600)) || die "the server in $dir did not stop (pid $pid)"
            sleep 0.1
            waited=$((waited + 1))
        done
        echo "mariadb-test-server: stopped the server in $dir" >&2
    fi
}

case $command in
start) start ;;
env) print_env ;;
stop) stop ;;
*) usage ;;
esac
