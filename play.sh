#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/scripts/deps.sh"
kupra2_need_packages "${KUPRA2_BUILD_PACKAGES[@]}"

cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUPRA2_TESTS=OFF -DKUPRA2_BENCH=OFF >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target kupra2
exec "$here/build/kupra2" "$@"
