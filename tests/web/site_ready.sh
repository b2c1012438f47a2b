#!/usr/bin/env bash
# Readies what the browser tests load: where SITE is the source's own
# build-web/site, the browser build brought up to date (it compiles only what
# changed); another site must be there already. Then the tests' node
# packages, as the lock file names them.
#   site_ready.sh SOURCE_DIR SITE
set -euo pipefail
src=$1
site=$2
. "$src/scripts/web.sh"
if [ "$(realpath -m "$site")" = "$(realpath -m "$src/build-web/site")" ]; then
    kupra2_build_web "$src"
fi
[ -f "$site/index.html" ] || {
    echo "no browser build in $site: cmake --preset web && cmake --build --preset web" >&2
    exit 1
}
kupra2_web_test_packages "$src"
