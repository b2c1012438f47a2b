#!/usr/bin/env bash
# The game in its real window, under a virtual X server of its own:
#  1. Enter on the title starts a game; the playing screen the window shows
#     is the sim tool's picture of it, pixel for pixel at a whole-number
#     scale, also once the window is made smaller; the quit key (Pause),
#     typed into the window, ends the program with the credits on standard
#     output and status 0.
#  2. SIGTERM, sent while the title is still being drawn, does the same.
# Skipped (status 77) when Xvfb, xdotool or xwd is not installed. Every wait
# has a time limit (all of them together stay under a minute), and the
# server and the game are stopped on every way out.
#
# usage: window_test.sh KUPRA2 KUPRA2_SIM KUPRA2_SHOTCMP
set -u

. "$(dirname "${BASH_SOURCE[0]}")/xvfb_common.sh"
require_tools Xvfb xdotool xwd

game=$(realpath "$1")
sim=$(realpath "$2")
shotcmp=$(realpath "$3")

fail() {
    echo "FAIL: $*"
    for f in "$work"/*/stderr; do
        [ -s "$f" ] && { echo "--- $f"; cat "$f"; }
    done
    exit 1
}

start_xvfb

# Starts the game in directory $1 (its own, empty), silent, output in files.
start_game() {
    mkdir -p "$1"
    (cd "$1" && SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy exec "$game" > stdout 2> stderr) &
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

# Takes screenshots until the window shows picture $1 at scale $2 (any
# scale when empty), for at most $3 tries a quarter of a second apart.
wait_for_picture() {
    local i
    for ((i = 0; i < $3; i++)); do
        if xwd -root -silent > "$work/shot.xwd" 2> /dev/null &&
            "$shotcmp" "$work/shot.xwd" "$1" > "$work/compare" 2>&1 &&
            grep -q "^same: scale ${2:-[0-9]*} " "$work/compare"; then
            return 0
        fi
        sleep 0.25
    done
    return 1
}

# The credits on standard output, in run directory $1.
check_credits() {
    grep -qF '＿ＷＯＲＬＤⅡ' "$1/stdout" && grep -qF 'ZIDAR！！' "$1/stdout" ||
        fail "no credits on standard output: $(cat "$1/stdout")"
}

# --- 1. the playing screen, then the quit key ---------------------------------
# The sim tool stops at its first poll after Enter has started the game,
# with the playing screen drawn.
mkdir -p "$work/sim"
printf 'enter\nwait 1\n' > "$work/sim/keys"
"$sim" play --dir "$work/sim" --keys "$work/sim/keys" --png "$work/playing.png" > "$work/sim/out" ||
    fail "the sim tool failed: $(cat "$work/sim/out")"

start_game "$work/run1"
xdotool windowfocus --sync "$wid" 2> /dev/null
# Typed while the title is still being drawn, Enter waits in the key queue
# for the menu's first poll, as it does in the sim tool's script.
xdotool key Return
wait_for_picture "$work/playing.png" "" 30 ||
    fail "the window never showed the sim tool's playing screen: $(cat "$work/compare")"
echo "playing screen: $(cat "$work/compare")"

# A window too small for twice the size shows the picture once, still sharp.
xdotool windowsize "$wid" 1000 700
wait_for_picture "$work/playing.png" 1 10 ||
    fail "the resized window does not show the picture at scale 1: $(cat "$work/compare")"
echo "resized: $(cat "$work/compare")"

xdotool key Pause
wait_for_end 6
[ "$status" -eq 0 ] || fail "the quit key ended the game with status $status"
check_credits "$work/run1"
echo "quit key: credits, status 0"

# --- 2. SIGTERM ---------------------------------------------------------------
start_game "$work/run2"
kill -TERM "$game_pid"
wait_for_end 6
[ "$status" -eq 0 ] || fail "SIGTERM ended the game with status $status"
check_credits "$work/run2"
echo "SIGTERM: credits, status 0"
