#!/usr/bin/env bash
# Installs what is missing, checks the house style, builds the game and runs
# every test: once in a
# plain build (with the window test under Xvfb), then the browser build in
# headless Chromium, and once under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/scripts/deps.sh"
kupra2_need_packages "${KUPRA2_BUILD_PACKAGES[@]}" "${KUPRA2_TEST_PACKAGES[@]}"
kupra2_need_web_packages
. "$here/scripts/web.sh"
jobs="$(nproc)"

echo "== house style"
"$here/scripts/format-check"

echo "== build"
# Every option is set: a cache left by play.sh (tests off) or by hand must
# not decide what is built and tested here.
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUPRA2_SANITIZE=OFF -DKUPRA2_SDL=ON \
    -DKUPRA2_TESTS=ON -DKUPRA2_BENCH=ON -DKUPRA2_FUZZ=OFF >/dev/null
cmake --build "$here/build" -j"$jobs"
echo "== tests"
ctest --test-dir "$here/build" --output-on-failure --no-tests=error -j"$jobs"

echo "== Debian packages"
"$here/scripts/package" "$here/build/packages" > /dev/null
if [ "$(id -u)" -eq 0 ]; then
    # One package test at a time on this machine: they install and remove
    # the same packages.
    flock /var/lib/dpkg bash "$here/tests/deb_test.sh" "$here/build/packages"
else
    echo "skipped installing the packages: dpkg -i needs root"
fi

echo "== browser build"
kupra2_build_web "$here"
kupra2_check_web_waits "$here"
echo "== browser test"
kupra2_web_test_packages "$here"
# The game on the page and the page around it, side by side: each has a
# browser and servers of its own.
node "$here/tests/web/browser_test.mjs" "$here/build-web/site" "$here/build/kupra2-sim" &
game_test=$!
node "$here/tests/web/page_test.mjs" "$here/build-web/site" &
page_test=$!
web_status=0
wait "$game_test" || web_status=1
wait "$page_test" || web_status=1
[ "$web_status" -eq 0 ]
echo "== the world table in the browser"
node "$here/tests/web/world_test.mjs" "$here/build-web/site" "$here/build/kupra2-sim" "$here/build/kupra2-server"
echo "== the nginx sample"
bash "$here/tests/nginx_sample_test.sh" "$here/build-web/site" "$here/build/kupra2-sim" "$here/build/kupra2-server"

echo "== build with sanitizers"
cmake -S "$here" -B "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DKUPRA2_SANITIZE=ON -DKUPRA2_SDL=OFF \
    -DKUPRA2_TESTS=ON -DKUPRA2_BENCH=OFF -DKUPRA2_FUZZ=OFF >/dev/null
cmake --build "$here/build-asan" -j"$jobs"
echo "== tests with sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$here/build-asan" --output-on-failure --no-tests=error -j"$jobs"
