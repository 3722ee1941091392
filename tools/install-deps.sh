#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests, the fuzz target, the benchmark and
# the screenshots need. Safe to run again: when everything is already installed it touches
# nothing.
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive

packages=(
    # build
    cmake
    ninja-build
    g++
    qt6-base-dev  # QtCore, QtGui, QtWidgets, QtSql, QtTest with their CMake packages
    libgl-dev     # Qt6Gui's CMake package looks for OpenGL (WrapOpenGL)
    # Qt SQL drivers: SQLite, PostgreSQL, MariaDB/MySQL, ODBC
    libqt6sql6-sqlite
    libqt6sql6-psql
    libqt6sql6-mysql
    libqt6sql6-odbc
    # fuzzing: clang with libFuzzer and the sanitizer runtimes
    clang-14
    libclang-rt-14-dev
    # dialog tests ask for a CJK serif font
    fonts-noto-cjk
    # Qt's own texts in the windows (standard buttons, the file dialog) in Chinese:
    # qtbase_zh_CN.qm, which the programs load and the window tests read
    qt6-translations-l10n
    # docs/screenshots (tools/screenshots.sh): a virtual X server, a window manager for the
    # frames, and the locale sources for the Chinese locale it compiles for the run
    xvfb
    xauth
    icewm
    locales
    # export tests: a small file system in a mount namespace of its own (unshare, mount) and a
    # run as another user (runuser)
    util-linux
    mount
    # database tests: a PostgreSQL server (tools/pg-test-cluster.sh), the ODBC driver manager
    # with odbcinst, and PostgreSQL's ODBC driver ("PostgreSQL Unicode")
    postgresql
    unixodbc
    odbc-postgresql
    # and a MariaDB server without a system service (tools/mariadb-test-server.sh), its client,
    # and MariaDB's ODBC driver ("MariaDB Unicode")
    mariadb-server-core
    mariadb-client-core
    odbc-mariadb
    # the bulk insert and select link the client libraries the Qt SQL drivers use (SQLite,
    # libpq, libmariadb, found with pkg-config, the ODBC driver manager); the benchmark measures
    # against the sqlite3, psql and mariadb command-line tools
    libsqlite3-dev
    libpq-dev
    libmariadb-dev
    pkg-config
    unixodbc-dev
    sqlite3
    postgresql-client
    # the journal's checksums hash with GNU Nettle
    nettle-dev
)

missing=()
for p in "${packages[@]}"; do
    if [[ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != installed ]]; then
        missing+=("$p")
    fi
done

if ((${#missing[@]} == 0)); then
    echo "install-deps: all ${#packages[@]} packages already installed"
    exit 0
fi

sudo=()
if ((EUID != 0)); then
    sudo=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
"${sudo[@]}" apt-get update -qq </dev/null
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
echo "install-deps: done"
