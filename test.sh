#!/usr/bin/env bash
# Installs what is missing, checks the house style, builds the game and runs
# every test: once in the plain build (CMakePresets.json's dev, with the
# window tests under Xvfb), then the browser build (web) in Chromium,
# Firefox and WebKit, and once under AddressSanitizer and
# UndefinedBehaviorSanitizer (asan). Each stage is a preset and a ctest label, so any one of them runs
# by hand as HACKING.md says. CMAKE_BUILD_PARALLEL_LEVEL and
# CTEST_PARALLEL_LEVEL set the jobs (default: every core).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/scripts/deps.sh"
kupra2_need_packages "${KUPRA2_BUILD_PACKAGES[@]}" "${KUPRA2_TEST_PACKAGES[@]}"
kupra2_need_web_packages
. "$here/scripts/web.sh"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
cd "$here"

echo "== house style"
scripts/format-check

echo "== build"
# The preset sets every option: a cache left by play.sh (tests off) or by
# hand does not decide what is built and tested here.
cmake --preset dev >/dev/null
cmake --build --preset dev
echo "== tests"
ctest --preset dev -LE web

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
# The game on the page in each engine and in every window, and the page
# around it, side by side: each has a browser and servers of its own.
ctest --preset dev -R '^web_(game_.*|windows_.*|page|keep)$' -j8
echo "== the world table in the browser"
ctest --preset dev -R '^web_world$'
echo "== the nginx sample"
ctest --preset dev -R '^nginx_sample$'

echo "== build with sanitizers"
cmake --preset asan >/dev/null
cmake --build --preset asan
echo "== tests with sanitizers"
ctest --preset asan
