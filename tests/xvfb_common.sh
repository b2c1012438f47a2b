# Sourced by the window tests: a scratch directory, a virtual X server of
# the test's own, the clean-up that stops the server and the game on every
# way out, and the steps both tests take with the game. The test sets
# $game and $sim to the programs before it uses them.

# The programs every window test is given: KUPRA2 KUPRA2_SIM KUPRA2_SHOTCMP.
take_programs() {
    game=$(realpath "$1")
    sim=$(realpath "$2")
    shotcmp=$(realpath "$3")
}

# Skips the test (status 77) unless every named tool is installed.
require_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" > /dev/null 2>&1; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
}

work=$(mktemp -d)
xvfb_pid=
game_pid=

cleanup() {
    [ -n "$game_pid" ] && kill -KILL "$game_pid" 2> /dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null
    wait 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# Fails the test, with the standard error of every game run so far.
fail() {
    echo "FAIL: $*"
    local f
    for f in "$work"/*/stderr; do
        [ -s "$f" ] && { echo "--- $f"; cat "$f"; }
    done
    exit 1
}

# Xvfb picks a free display and writes its number once it accepts
# connections; the test's programs then use it. The screen is $1 (WxH),
# 1600x1000 by default.
start_xvfb() {
    : > "$work/display"
    Xvfb -displayfd 3 -screen 0 "${1:-1600x1000}x24" -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
    xvfb_pid=$!
    local display
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2> /dev/null || break
        sleep 0.1
    done
    display=$(tr -dc 0-9 < "$work/display")
    [ -n "$display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$display"
    unset WAYLAND_DISPLAY
}

stop_xvfb() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null && wait "$xvfb_pid" 2> /dev/null
    xvfb_pid=
}

# The game's home, settings and pictures folder are the test's own: a
# player's settings never change a test, and a test never writes them.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME"

# Starts the game in directory $1 (its own, empty), silent, output in files,
# with the rest as its arguments; its window's id in $wid.
start_game() {
    mkdir -p "$1"
    local dir=$1
    shift
    (cd "$dir" && SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy exec "$game" "$@" > stdout 2> stderr) &
    game_pid=$!
    wid=$(timeout 8 xdotool search --sync --name '^kupra2$' 2> /dev/null | head -n 1)
    [ -n "$wid" ] || fail "the window did not come up"
}

# Waits at most $1 seconds for the game to end; its exit status in $status.
# (An ended child stays a zombie until it is waited for.)
game_running() {
    local state=
    [ -r "/proc/$game_pid/stat" ] && read -r _ _ state _ < "/proc/$game_pid/stat" 2> /dev/null
    [ -n "$state" ] && [ "$state" != Z ]
}
wait_for_end() {
    local i
    for ((i = 0; i < $1 * 20; i++)); do
        game_running || break
        sleep 0.05
    done
    game_running && fail "the game did not end within $1 seconds"
    wait "$game_pid"
    status=$?
    game_pid=
}

# The sim tool's playing screen in $work/playing.png: the sim stops at its
# first poll after Enter has started the game, with the playing screen drawn.
sim_playing_screen() {
    mkdir -p "$work/sim"
    printf 'enter\nwait 1\n' > "$work/sim/keys"
    "$sim" play --dir "$work/sim" --keys "$work/sim/keys" --png "$work/playing.png" > "$work/sim/out" ||
        fail "the sim tool failed: $(cat "$work/sim/out")"
}

# Takes screenshots until kupra2-shotcmp ($shotcmp) finds picture $1 in one
# as its further arguments ask, for at most $tries tries (20 unless set) a
# quarter of a second apart; its answer in $work/compare.
wait_for_shot() {
    local picture=$1 i
    shift
    for ((i = 0; i < ${tries:-20}; i++)); do
        if xwd -root -silent > "$work/shot.xwd" 2> /dev/null &&
            "$shotcmp" "$work/shot.xwd" "$picture" "$@" > "$work/compare" 2>&1; then
            return 0
        fi
        sleep 0.25
    done
    return 1
}

# The other way round: takes screenshots until picture $1 is no longer found
# as the further arguments ask (something has been drawn over it), for at
# most $tries tries (20 unless set) a quarter of a second apart.
wait_for_shot_gone() {
    local picture=$1 i
    shift
    for ((i = 0; i < ${tries:-20}; i++)); do
        if xwd -root -silent > "$work/shot.xwd" 2> /dev/null &&
            ! "$shotcmp" "$work/shot.xwd" "$picture" "$@" > "$work/compare" 2>&1; then
            return 0
        fi
        sleep 0.25
    done
    return 1
}
