#!/usr/bin/env bash
# The game in its real window, under a virtual X server of its own:
#  1. Enter on the title starts a game; the playing screen the window shows
#     is the sim tool's picture of it, pixel for pixel at a whole-number
#     scale, also once the window is made smaller; the quit key (Pause),
#     typed into the window during the game, first asks over the held game:
#     another key goes on with the very same picture, Enter ends the program
#     with the credits on standard output and status 0.
#  2. SIGTERM, sent while the title is still being drawn, does the same,
#     unasked.
#  3. Closing the window during a game asks the same: a key other than
#     Enter goes on, Enter closes.
# Skipped (status 77) when Xvfb, xdotool or xwd is not installed. Every wait
# has a time limit (all of them together stay under a minute), and the
# server and the game are stopped on every way out.
#
# usage: window_test.sh KUPRA2 KUPRA2_SIM KUPRA2_SHOTCMP X_WM
set -u

. "$(dirname "${BASH_SOURCE[0]}")/xvfb_common.sh"
require_tools Xvfb xdotool xwd

take_programs "$@"
x_wm=$(realpath "$4")

start_xvfb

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
sim_playing_screen

start_game "$work/run1"
xdotool windowfocus --sync "$wid" 2> /dev/null
# Typed while the title is still being drawn, Enter waits in the key queue
# for the menu's first poll, as it does in the sim tool's script.
xdotool key Return
wait_for_picture "$work/playing.png" "" 30 ||
    fail "the window never showed the sim tool's playing screen: $(cat "$work/compare")"
echo "playing screen: $(cat "$work/compare")"

# A window made too small for twice the size, and within a tenth of once,
# shows the picture once, still sharp.
xdotool windowsize "$wid" 700 440
wait_for_picture "$work/playing.png" 1 10 ||
    fail "the resized window does not show the picture at scale 1: $(cat "$work/compare")"
echo "resized: $(cat "$work/compare")"

# The quit question over the held game ($1 asked it): the window no longer
# shows the bare playing screen, and the game is still there; Esc goes on
# with the same picture at scale $2 (any when empty). With KUPRA2_SHOT_DIR
# set, the question's screenshot is kept there as question-playing-$3.png.
ask_and_go_on() {
    sleep 0.5
    game_running || fail "$1 ended a game in progress without asking"
    wait_for_picture "$work/playing.png" "" 3 && fail "$1 showed no question over the game"
    xwd -root -silent > "$work/question.xwd" 2> /dev/null
    [ -n "${KUPRA2_SHOT_DIR:-}" ] && "$shotcmp" "$work/question.xwd" "$work/playing.png" --save "$KUPRA2_SHOT_DIR/question-playing-$3.png" > /dev/null
    xdotool key Escape
    wait_for_picture "$work/playing.png" "$2" 10 ||
        fail "after the question the game did not go on with the same picture: $(cat "$work/compare")"
}
xdotool key Pause
ask_and_go_on "the quit key" 1 quit-key
echo "quit key: asked, Esc goes on with the same picture"
xdotool key Pause
sleep 0.3
xdotool key Return
wait_for_end 6
[ "$status" -eq 0 ] || fail "the quit key ended the game with status $status"
check_credits "$work/run1"
echo "quit key, then Enter: credits, status 0"

# --- 2. SIGTERM ---------------------------------------------------------------
start_game "$work/run2"
kill -TERM "$game_pid"
wait_for_end 6
[ "$status" -eq 0 ] || fail "SIGTERM ended the game with status $status"
check_credits "$work/run2"
echo "SIGTERM: credits, status 0"

# --- 3. closing the window during a game ---------------------------------------
start_game "$work/run3"
xdotool windowfocus --sync "$wid" 2> /dev/null
xdotool key Return
wait_for_picture "$work/playing.png" "" 30 || fail "the third run never showed the playing screen"
"$x_wm" close "$wid"
ask_and_go_on "closing the window" "" close
"$x_wm" close "$wid"
sleep 0.3
xdotool key Return
wait_for_end 6
[ "$status" -eq 0 ] || fail "closing the window ended the game with status $status"
echo "window closed: asked, Esc goes on, Enter closes"
