# Sourced by test.sh, play.sh, bench/web and the browser tests: builds the
# browser version in build-web/ beside the source (its page in
# build-web/site/), with the web preset. The folder is kept from run to run,
# so a build after a change compiles only what changed; Emscripten's own
# libraries come prebuilt with Debian's package.
kupra2_build_web() {
    local src=$1
    # em++ runs its JavaScript tools with node, which finds their modules
    # in Debian's folder only when told so (a node from elsewhere is not).
    export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
    if [ ! -f "$src/build-web/CMakeCache.txt" ]; then
        (cd "$src" && cmake --preset web >/dev/null)
    fi
    (cd "$src" && cmake --build --preset web -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}")
}

# The check that the library the web build leaves out of the waits'
# unwinding holds none of the game's functions: a second link of the
# program, with the analysis's report (src/host/web/web.cmake).
kupra2_check_web_waits() {
    local src=$1
    export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
    local out
    if ! out=$(cmake --build "$src/build-web" --target kupra2_web_wait_check 2>&1); then
        printf '%s\n' "$out"
        return 1
    fi
    printf '%s\n' "$out" | grep "^the library left out"
}

# The browser test's node packages, as the lock file names them.
kupra2_web_test_packages() {
    local dir=$1/tests/web
    if [ ! -f "$dir/node_modules/.package-lock.json" ] ||
        [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
        (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    fi
}
