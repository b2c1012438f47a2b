# Sourced by play.sh and test.sh: makes sure the Debian packages they need
# are installed. As root it installs what is missing; otherwise it prints
# the one apt-get line to run and stops.
kupra2_need_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq || return 1
        apt-get install -y -qq --no-install-recommends "${missing[@]}" || return 1
    else
        echo "These Debian packages are missing. Install them with:"
        echo "  sudo apt-get install -y ${missing[*]}"
        exit 1
    fi
}

KUPRA2_BUILD_PACKAGES=(cmake make g++ pkg-config libsdl2-dev libx11-dev libfreetype-dev libpng-dev libinih-dev
    libcli11-dev xfonts-jisx0213 xfonts-shinonome)
# The world table's server (kupra2-server) and the sim tool's `send`: HTTP
# (Boost.Beast for the server, libcurl for send, cpp-httplib for the
# tests' client), JSON, the SQLite and PostgreSQL stores, hashes of
# replays. Every build has them.
KUPRA2_SERVER_PACKAGES=(libboost1.81-dev libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev libpqxx-dev libssl-dev
    libcurl4-openssl-dev)
KUPRA2_BUILD_PACKAGES+=("${KUPRA2_SERVER_PACKAGES[@]}")
# openbox: a window manager for the window's tests of maximized and full
# screen, as a desktop has one.
KUPRA2_TEST_PACKAGES=(libgtest-dev libbenchmark-dev xvfb xdotool strace x11-apps x11-utils desktop-file-utils xdg-user-dirs
    dpkg-dev file wrk postgresql nginx clang-format openbox)
# The packages' checks (lintian, systemd-analyze), and nginx with the
# page's Brotli files.
KUPRA2_TEST_PACKAGES+=(lintian systemd libnginx-mod-http-brotli-static openssl curl)
# The browser build and its test: Emscripten, the three engines (Chromium;
# Firefox ESR with a sound server to play into; WebKitGTK's MiniBrowser and
# its WebDriver, under Xvfb), and node with npm (Emscripten's own
# dependency; a node from elsewhere serves as well); brotli compresses the
# page's files.
KUPRA2_WEB_PACKAGES=(emscripten chromium firefox-esr pulseaudio webkit2gtk-driver xvfb brotli)
kupra2_need_web_packages() {
    local extra=()
    command -v node >/dev/null 2>&1 || extra+=(nodejs)
    command -v npm >/dev/null 2>&1 || extra+=(npm)
    kupra2_need_packages "${KUPRA2_WEB_PACKAGES[@]}" "${extra[@]}"
}
