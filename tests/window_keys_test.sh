#!/usr/bin/env bash
# The window's own keys, typed into the real window under a virtual X server
# of its own, on the playing screen (which stands still while the player
# thinks):
#  1. a window larger than 2x by more than a tenth is filled at first (the
#     largest 16:10 rectangle, a linear last step); F9 steps on through the
#     ways of showing the picture: 4:3, then sharp whole-number scaling;
#     each is checked against the sim tool's picture in a screenshot, with
#     the rest of the window black.
#  2. F12 saves kupra2-0001.png, then kupra2-0002.png, in the game's
#     directory: the 640x400 picture itself.
#  3. Alt+Enter and F11 (each twice: full screen and back) and F8 reach the
#     game as nothing: Enter would have dropped a piece, and the picture is
#     still the sim tool's.
# Skipped (status 77) when Xvfb, xdotool or xwd is not installed. Every wait
# has a time limit, and the server and the game are stopped on every way out.
#
# usage: window_keys_test.sh KUPRA2 KUPRA2_SIM KUPRA2_SHOTCMP
set -u

. "$(dirname "${BASH_SOURCE[0]}")/xvfb_common.sh"
require_tools Xvfb xdotool xwd

take_programs "$@"

start_xvfb

# The sim tool's playing screen, as the game shows it after Enter.
sim_playing_screen

start_game "$work/run"
xdotool windowfocus --sync "$wid" 2> /dev/null
xdotool key Return
# A size that is no whole multiple of the picture, so that each mode has a
# rectangle of its own: sharp 1280x800 at 110,50; fill 1440x900 at 30,0;
# 4:3 1200x900 at 150,0.
xdotool windowsize "$wid" 1500 900
xdotool windowmove "$wid" 40 40

# Takes screenshots until `$shotcmp SHOT playing.png ARGS...` succeeds, for at
# most 20 tries a quarter of a second apart.
wait_for() { wait_for_shot "$work/playing.png" "$@"; }

# The window's place on the screen (no window manager: it stays put).
window_geometry() {
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    win_x=$X win_y=$Y
    [ "$WIDTH" = 1500 ] && [ "$HEIGHT" = 900 ] || fail "the window is ${WIDTH}x$HEIGHT, not 1500x900"
}

sharp() {
    wait_for && grep -q "^same: scale 2 at $((win_x + 110)),$((win_y + 50)), " "$work/compare"
}
scaled() {  # x y w h inside the window
    wait_for --at $((win_x + $1)) $((win_y + $2)) "$3" "$4" --within "$win_x" "$win_y" 1500 900 &&
        ! grep -q " 0 blended" "$work/compare"
}

# --- 1. the view modes ---------------------------------------------------------
for ((i = 0; i < 20; i++)); do
    window_geometry
    tries=4 scaled 30 0 1440 900 && break
    sleep 0.25
done
scaled 30 0 1440 900 || fail "the window's automatic view does not fill it at 16:10: $(cat "$work/compare")"
echo "fill, automatic: $(cat "$work/compare")"

xdotool key F9
scaled 150 0 1200 900 || fail "F9 did not show 4:3: $(cat "$work/compare")"
echo "4:3: $(cat "$work/compare")"

xdotool key F9
sharp || fail "the second F9 did not show the picture sharp at scale 2: $(cat "$work/compare")"
echo "sharp: $(cat "$work/compare")"

# --- 2. screenshots -------------------------------------------------------------
xdotool key F12
xdotool key F12
for ((i = 0; i < 20; i++)); do
    [ -s "$work/run/kupra2-0002.png" ] && break
    sleep 0.1
done
for n in 0001 0002; do
    [ -s "$work/run/kupra2-$n.png" ] || fail "F12 did not save kupra2-$n.png: $(ls "$work/run")"
    "$shotcmp" "$work/run/kupra2-$n.png" "$work/playing.png" > "$work/compare" 2>&1 &&
        grep -q "^same: scale 1 at 0,0, " "$work/compare" ||
        fail "kupra2-$n.png is not the playing screen: $(cat "$work/compare")"
done
echo "F12: kupra2-0001.png and kupra2-0002.png are the playing screen"

# --- 3. keys that never reach the game ------------------------------------------
xdotool key alt+Return
sleep 0.3
xdotool key alt+Return
xdotool key F11
sleep 0.3
xdotool key F11
xdotool key F8 F8
sleep 0.5
# Without a window manager, leaving the full screen may put the window
# elsewhere; the picture must be the same, at scale 2.
wait_for && grep -q "^same: scale 2 at " "$work/compare" ||
    fail "after Alt+Enter, F11 and F8 the picture changed: $(cat "$work/compare")"
echo "Alt+Enter, F11, F8: the playing screen is untouched"

kill -TERM "$game_pid"
wait_for_end 5
[ "$status" -eq 0 ] || fail "SIGTERM ended the game with status $status"
