#!/usr/bin/env bash
# Runs a test with a PostgreSQL cluster of its own: made in a scratch
# folder, on 127.0.0.1 and a free port, stopped and removed at the end (also
# when the test is killed outright). The test finds it in its environment:
#   KUPRA2_TEST_STORE        postgresql://...:PORT/{name}, a database per test
#   KUPRA2_TEST_STORE_SETUP  the command that makes such a database
#   KUPRA2_PG_DIR            the cluster's folder, for world-engines
#   KUPRA2_WORLD_ENGINES     scripts/world-engines, to stop and start it
#
#   with_pg.sh WORLD_ENGINES COMMAND [ARG...]
set -euo pipefail
engines=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/kupra2-pg.XXXXXX")
cleanup() {
    "$engines" stop "$dir" || true
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
"$engines" watch $$ "$dir"
# A machine without PostgreSQL fails the test: it never passes unrun.
url=$("$engines" pg-start "$dir")
export KUPRA2_TEST_STORE="${url%/*}/{name}"
export KUPRA2_TEST_STORE_SETUP="$engines pg-createdb $dir"
export KUPRA2_PG_DIR="$dir"
export KUPRA2_WORLD_ENGINES="$engines"
"$@"
