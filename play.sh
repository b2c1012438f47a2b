#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/scripts/deps.sh"
kupra2_need_packages "${KUPRA2_BUILD_PACKAGES[@]}"

cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUPRA2_SANITIZE=OFF -DKUPRA2_SDL=ON \
    -DKUPRA2_TESTS=OFF -DKUPRA2_BENCH=OFF -DKUPRA2_FUZZ=OFF >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target kupra2
# The game keeps its BEST PLAYERS table in its current directory; give it a
# home of its own.
data="${XDG_DATA_HOME:-$HOME/.local/share}/kupra2"
mkdir -p "$data"
# Files named on the command line (--record, --replay) are the caller's.
export KUPRA2_CALLER_DIR="$PWD"
cd "$data"
exec "$here/build/kupra2" "$@"
