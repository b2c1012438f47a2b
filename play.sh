#!/usr/bin/env bash
# Installs what is missing, builds the game and the sim tool, and starts the
# game.
#   ./play.sh        the game in a window
#   ./play.sh ARGS   the same, ARGS passed on to it (--record FILE,
#                    --replay FILE)
#   ./play.sh web    the game in the browser: builds its page and serves it
#                    on 127.0.0.1 (port 8000, or KUPRA2_PORT) with the world
#                    BEST PLAYERS table (kupra2-server)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/scripts/deps.sh"
kupra2_need_packages "${KUPRA2_BUILD_PACKAGES[@]}"

# Builds quietly: the build's lines are shown only when it fails.
first_build=
[ -d "$here/build" ] || first_build=yes
quiet_build() {
    local log
    log="$(mktemp)"
    [ -n "$first_build" ] && echo "Building kupra2 (the first time takes a few minutes)..."
    if ! cmake --build "$here/build" -j"$(nproc)" "$@" > "$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "play.sh: the build failed" >&2
        exit 1
    fi
    rm -f "$log"
}

if [ "${1:-}" = web ]; then
    kupra2_need_web_packages
    . "$here/scripts/web.sh"
    kupra2_build_web "$here"
    # The page's server is the world table's: it serves the page, and keeps
    # the table in one SQLite file in the game's data directory.
    cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUPRA2_SANITIZE=OFF -DKUPRA2_SDL=ON \
        -DKUPRA2_TESTS=OFF -DKUPRA2_BENCH=OFF -DKUPRA2_FUZZ=OFF >/dev/null
    quiet_build --target kupra2-server
    data="${XDG_DATA_HOME:-$HOME/.local/share}/kupra2"
    mkdir -p "$data"
    port="${KUPRA2_PORT:-8000}"
    # The browser keeps the BEST PLAYERS table for this address: the same
    # port keeps it from one run to the next.
    echo "kupra2 in the browser: http://127.0.0.1:$port/  the world table: http://127.0.0.1:$port/world"
    echo "(Ctrl+C here stops the server)"
    exec "$here/build/kupra2-server" serve --port "$port" --db "$data/world.db" --site "$here/build-web/site"
fi

cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUPRA2_SANITIZE=OFF -DKUPRA2_SDL=ON \
    -DKUPRA2_TESTS=OFF -DKUPRA2_BENCH=OFF -DKUPRA2_FUZZ=OFF >/dev/null
quiet_build --target kupra2 kupra2-sim
# The game keeps its BEST PLAYERS table in its current directory; give it a
# home of its own.
data="${XDG_DATA_HOME:-$HOME/.local/share}/kupra2"
mkdir -p "$data"
# Files named on the command line (--record, --replay) are the caller's.
export KUPRA2_CALLER_DIR="$PWD"
cd "$data"
exec "$here/build/kupra2" "$@"
