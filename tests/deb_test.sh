#!/usr/bin/env bash
# The Debian packages scripts/package made, kupra2 and kupra2-server: what
# each holds and depends on, lintian's view of them, then both installed
# into this machine with dpkg -i and tried: the installed sim tool plays a
# script and the installed game answers --help; the service's unit passes
# systemd-analyze verify; the server is started as its unit starts it (its
# user, its state directory, its settings file, set to a free port as an
# operator would) and takes a game the installed sim tool played and sends;
# then both are purged. Run by test.sh as root; it leaves alone packages
# that were installed before.
#   deb_test.sh DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
arch=$(dpkg --print-architecture)
game_deb=$(ls "$1"/kupra2_*_"$arch".deb)
server_deb=$(ls "$1"/kupra2-server_*_"$arch".deb)
work=$(mktemp -d)
installed=
server_pid=
made_user=
made_state=
db=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2> /dev/null
    [ -n "$installed" ] && dpkg -P kupra2 kupra2-server > /dev/null 2>&1
    # What the purge keeps on purpose (the table and its user), when this
    # test made it.
    if [ -n "$made_state" ]; then
        rm -rf /var/lib/kupra2
    elif [ -n "$db" ]; then
        rm -f "$db" "$db-wal" "$db-shm"
    fi
    [ -n "$made_user" ] && userdel kupra2 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# --- what the packages hold ---------------------------------------------------
depends_on() {
    local deb=$1 depends lib
    shift
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in "$@"; do
        grep -q "\b$lib\b" <<< "$depends" || fail "$(basename "$deb") does not depend on $lib: $depends"
    done
}
holds() {
    local deb=$1 files f
    shift
    files=$(dpkg-deb -c "$deb" | awk '{print $NF}')
    for f in "$@"; do
        grep -qxF "./$f" <<< "$files" || fail "$(basename "$deb") lacks /$f"
    done
}
depends_on "$game_deb" libsdl2-2.0-0 libpng16-16 libinih1 libstdc++6
holds "$game_deb" usr/games/kupra2 usr/games/kupra2-sim usr/libexec/kupra2/kupra2 \
    usr/share/applications/kupra2.desktop usr/share/icons/hicolor/{32x32,48x48,64x64,128x128,256x256}/apps/kupra2.png \
    usr/share/doc/kupra2/copyright usr/share/doc/kupra2/changelog.gz
depends_on "$server_deb" libsqlite3-0 libssl3 libstdc++6 adduser
holds "$server_deb" usr/sbin/kupra2-server lib/systemd/system/kupra2-server.service etc/kupra2/kupra2-server.conf \
    usr/share/kupra2/site/index.html usr/share/kupra2/site/kupra2.js usr/share/kupra2/site/kupra2.wasm \
    usr/share/kupra2/site/kupra2.wasm.gz usr/share/kupra2/site/kupra2.wasm.br \
    usr/share/doc/kupra2-server/examples/kupra2-nginx.conf \
    usr/share/doc/kupra2-server/copyright usr/share/doc/kupra2-server/changelog.gz
dpkg-deb --ctrl-tarfile "$server_deb" | tar -xO ./conffiles | grep -qxF /etc/kupra2/kupra2-server.conf ||
    fail "the server's settings file is not a conffile"
# The manual pages and lintian's view, at the end: the rest is tried also
# while a page is still missing.
final_checks() {
    holds "$game_deb" usr/share/man/man6/kupra2.6.gz usr/share/man/man6/kupra2-sim.6.gz
    holds "$server_deb" usr/share/man/man8/kupra2-server.8.gz
    # Nothing above a warning, and no warning either: none is left
    # unexplained.
    lintian --fail-on error,warning --tag-display-limit 0 "$game_deb" "$server_deb" > "$work/lintian.log" 2>&1 ||
        { cat "$work/lintian.log"; fail "lintian"; }
}

for p in kupra2 kupra2-server; do
    if dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed"; then
        echo "skipped installing: a $p package is installed on this machine already"
        final_checks
        exit 0
    fi
done
getent passwd kupra2 > /dev/null || made_user=yes
# The table as the settings file has it; in a state directory left from
# before, a file of the test's own.
if [ -e /var/lib/kupra2 ]; then
    db=/var/lib/kupra2/test-$$.db
else
    made_state=yes
fi

# --- installed ----------------------------------------------------------------
installed=yes
dpkg -i "$game_deb" "$server_deb" > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg -i"; }
[ -x /usr/games/kupra2-sim ] && [ -x /usr/libexec/kupra2/kupra2 ] && [ -x /usr/sbin/kupra2-server ] ||
    fail "the programs are not in /usr"
getent passwd kupra2 > /dev/null || fail "the server's package made no user kupra2"

# The game and the sim tool.
mkdir -p "$work/dir"
printf 'enter\nwait 5\nright\nright\nenter\nwait 80\n' > "$work/keys"
out=$(/usr/games/kupra2-sim play --dir "$work/dir" --keys "$work/keys" --png "$work/screen.png") ||
    fail "the installed kupra2-sim failed: $out"
[ "$(tail -n 1 <<< "$out")" = "end: script" ] || fail "the installed kupra2-sim ended: $out"
[ "$(od -An -v -tx1 -N8 "$work/screen.png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "no PNG of the screen"
help=$(HOME="$work/home" XDG_DATA_HOME="$work/data" /usr/games/kupra2 --help) || fail "the installed kupra2 --help"
grep -q '^usage: kupra2' <<< "$help" || fail "the installed kupra2 --help says: $help"

# The unit, as systemd reads it: any complaint fails.
unit=/lib/systemd/system/kupra2-server.service
verify=$(systemd-analyze verify --man=no "$unit" 2>&1) || fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
# Its sandbox as systemd rates it: an exposure of 1.2 of 10 as written; a
# protection given up (the read-only system, the capabilities, the system
# call filter) takes it past 2.
security=$(systemd-analyze security --offline=yes --threshold=20 "$unit" 2>&1) ||
    fail "the unit's exposure is past 2: $(tail -n 1 <<< "$security")"

# --- the server as its unit starts it -------------------------------------------
port=
for _ in $(seq 50); do
    port=$((20000 + RANDOM % 40000))
    ss -Htln "sport = :$port" | grep -q . || break
done
sed -i "s/^KUPRA2_PORT=.*/KUPRA2_PORT=$port/" /etc/kupra2/kupra2-server.conf
if [ -n "$db" ]; then
    sed -i "s|^KUPRA2_DB=.*|KUPRA2_DB=$db|" /etc/kupra2/kupra2-server.conf
else
    db=$(sed -n 's/^KUPRA2_DB=//p' /etc/kupra2/kupra2-server.conf)
fi
bash "$here/run_as_unit.sh" "$unit" > "$work/server.out" 2> "$work/server.err" &
server_pid=$!
for _ in $(seq 200); do
    grep -q '^listening on ' "$work/server.out" && break
    kill -0 "$server_pid" 2> /dev/null || { cat "$work/server.err"; fail "the server did not start"; }
    sleep 0.05
done
[ "$(cat "$work/server.out")" = "listening on http://127.0.0.1:$port" ] ||
    fail "the server said: $(cat "$work/server.out" "$work/server.err")"
[ "$(ps -o user= -p "$server_pid")" = kupra2 ] || fail "the server runs as $(ps -o user= -p "$server_pid")"
grep -q '^CapBnd:[[:space:]]*0*$' "/proc/$server_pid/status" || fail "the server has capabilities left"
url=http://127.0.0.1:$port

# The page, as the settings file has the server serve it.
curl -sf --max-time 10 -o "$work/page.html" "$url/" || fail "the installed server does not serve the page"
grep -q '<canvas' "$work/page.html" || fail "the installed server's page is not the game's"
# Its health, and its log on standard output, where journald would take it.
[ "$(curl -sf --max-time 10 "$url/healthz")" = ok ] || fail "the installed server's /healthz"
for _ in $(seq 100); do
    grep -q '"GET /" 200 ' "$work/server.out" && break
    sleep 0.05
done
grep -q '"GET /" 200 ' "$work/server.out" || fail "no line in the server's log for the page: $(cat "$work/server.out")"

# A game the installed sim tool plays, records and sends.
mkdir -p "$work/play"
grep -v '^#' "$here/replays/game-1-round.keys" > "$work/play.keys"
/usr/games/kupra2-sim play --dir "$work/play" --keys "$work/play.keys" --date 2026-12-21 \
    --record "$work/game.log" > /dev/null || fail "the installed sim did not play the game"
sent=$(/usr/games/kupra2-sim send "$work/game.log" --server "$url" 2>&1) || fail "send: $sent"
grep -q "^entered: rank 1, 2300 points" <<< "$sent" || fail "send: $sent"

# The table in the state directory, the service's own, and readable by the
# service's user alone (its umask); the admin commands as that user see it.
[ "$(stat -c %U "$db")" = kupra2 ] || fail "the table is not the service user's"
[ "$(($(stat -c '0%a' "$db") & 07))" -eq 0 ] || fail "the table is open to every user"
listed=$(runuser -u kupra2 -- /usr/sbin/kupra2-server list --db "$db") || fail "list: $listed"
grep -qP '^1\t#1\t2300\t' <<< "$listed" || fail "list: $listed"
# A backup as the README has it: as that user, into the service's folder,
# while the service serves.
backup=$(dirname "$db")/test-backup-$$.db
runuser -u kupra2 -- /usr/sbin/kupra2-server backup --db "$db" "$backup" > "$work/backup.out" 2>&1 ||
    fail "backup: $(cat "$work/backup.out")"
listed=$(runuser -u kupra2 -- /usr/sbin/kupra2-server list --db "$backup") || fail "list of the backup: $listed"
grep -qP '^1\t#1\t2300\t' <<< "$listed" || fail "the backup holds: $listed"
rm -f "$backup"

# SIGTERM, as systemctl stop sends, ends it cleanly.
kill -TERM "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=
[ "$status" -eq 0 ] || fail "the server ended with status $status on SIGTERM: $(cat "$work/server.err")"

# Installed again (as an upgrade would), the package keeps the settings
# changed in its conffile and the user it made.
dpkg -i "$server_deb" > "$work/reinstall.log" 2>&1 || { cat "$work/reinstall.log"; fail "dpkg -i again"; }
grep -qx "KUPRA2_PORT=$port" /etc/kupra2/kupra2-server.conf || fail "installing again lost the changed settings"

# --- purged ---------------------------------------------------------------------
dpkg -P kupra2 kupra2-server > "$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg -P"; }
installed=
for f in /usr/games/kupra2-sim /usr/libexec/kupra2 /usr/sbin/kupra2-server "$unit" /etc/kupra2 /usr/share/kupra2; do
    [ ! -e "$f" ] || fail "dpkg -P left $f behind"
done
[ -f "$db" ] || fail "the purge took the world table with it"
final_checks
echo "the packages install, the server runs as its unit has it and takes a game the installed sim tool sends," \
    "and they purge cleanly"
