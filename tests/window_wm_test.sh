#!/usr/bin/env bash
# The window under a real window manager (openbox, which keeps the desktop
# conventions), on a virtual 1366x768 screen of its own:
#  1. maximized by the window manager, the window fills the screen below
#     the title bar with the picture filled, and the settings keep it;
#  2. full screen (F11) and back leaves the window maximized, as it was,
#     with the very same pixels on the whole screen;
#  3. the window is never made smaller than the picture; a window of the
#     player's size and place goes back to that size and place after full
#     screen;
#  4. kept maximized, the next start opens maximized; kept in full screen,
#     the next start opens in full screen, and leaving it gives the
#     maximized window underneath.
# With KUPRA2_SHOT_DIR set, the maximized window's screenshot is kept there
# as maximized-1366x768.png. Skipped (status 77) when Xvfb, xdotool, xwd,
# xprop, xwininfo or openbox is not installed.
#
# usage: window_wm_test.sh KUPRA2 KUPRA2_SIM KUPRA2_SHOTCMP X_WM
set -u

. "$(dirname "${BASH_SOURCE[0]}")/xvfb_common.sh"
require_tools Xvfb xdotool xwd xprop xwininfo openbox

take_programs "$@"
x_wm=$(realpath "$4")
sim_playing_screen

sw=1366 sh=768
start_xvfb "${sw}x$sh"
openbox --sm-disable > "$work/openbox.log" 2>&1 &
wm_pid=$!
trap 'kill "$wm_pid" 2> /dev/null; cleanup' EXIT
for ((i = 0; i < 50; i++)); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id' ||
    fail "openbox did not start: $(cat "$work/openbox.log")"
settings="$XDG_CONFIG_HOME/kupra2/settings.ini"

# The window manager's state of the window: maximized, fullscreen or normal.
wm_state() {
    local s
    s=$(xprop -id "$wid" _NET_WM_STATE 2> /dev/null)
    case "$s" in
        *_NET_WM_STATE_FULLSCREEN*) echo fullscreen ;;
        *_NET_WM_STATE_MAXIMIZED_VERT*_NET_WM_STATE_MAXIMIZED_HORZ* | *_NET_WM_STATE_MAXIMIZED_HORZ*_NET_WM_STATE_MAXIMIZED_VERT*)
            echo maximized ;;
        *) echo normal ;;
    esac
}
wait_state() {
    local i
    for ((i = 0; i < 50; i++)); do
        [ "$(wm_state)" = "$1" ] && return 0
        sleep 0.1
    done
    fail "$2: the window is $(wm_state), not $1"
}

# The window's inside on the screen: win_x win_y win_w win_h.
window_geometry() {
    local info
    info=$(xwininfo -id "$wid")
    win_x=$(sed -n 's/.*Absolute upper-left X: *\(-*[0-9]*\).*/\1/p' <<< "$info")
    win_y=$(sed -n 's/.*Absolute upper-left Y: *\(-*[0-9]*\).*/\1/p' <<< "$info")
    win_w=$(sed -n 's/.*Width: *\([0-9]*\).*/\1/p' <<< "$info")
    win_h=$(sed -n 's/.*Height: *\([0-9]*\).*/\1/p' <<< "$info")
}

# The picture filled into the window (the largest 16:10 rectangle in it,
# centred), the rest of the window black. The linear step that shrinks
# twice the size to a maximized window's 749 rows blends a row and a column
# in every fifteen or so: 95% of the pixels must match at their centres.
filled() {
    local w=$win_w h=$((win_w * 400 / 640))
    if ((win_w * 400 > win_h * 640)); then
        h=$win_h w=$(((win_h * 640 + 200) / 400))
    else
        h=$(((win_w * 400 + 320) / 640))
    fi
    wait_for_shot "$work/playing.png" --at $((win_x + (win_w - w) / 2)) $((win_y + (win_h - h) / 2)) "$w" "$h" \
        --within "$win_x" "$win_y" "$win_w" "$win_h" --match 95
}

# The screen's pixels (the end of an xwd file: its header may differ).
screen_pixels() { xwd -root -silent 2> /dev/null | tail -c $((sw * sh * 4)) > "$1"; }
# Waits until the whole screen is pixel for pixel $1 again: a message the
# window shows goes after a few seconds.
wait_same_screen() {
    local i
    for ((i = 0; i < 40; i++)); do
        screen_pixels "$work/now.pixels"
        cmp -s "$work/now.pixels" "$1" && return 0
        sleep 0.25
    done
    return 1
}

# Waits until the settings file holds line $1.
wait_setting() {
    local i
    for ((i = 0; i < 20; i++)); do
        grep -qx "$1" "$settings" 2> /dev/null && return 0
        sleep 0.1
    done
    fail "$2: the settings do not say \"$1\": $(cat "$settings")"
}

stop_game() {
    kill -TERM "$game_pid"
    wait_for_end 6
    [ "$status" -eq 0 ] || fail "SIGTERM ended the game with status $status"
}

start_playing() {
    start_game "$1"
    xdotool windowfocus --sync "$wid" 2> /dev/null
    xdotool key Return
}

# --- 1. maximized -------------------------------------------------------------
start_playing "$work/run1"
tries=40 wait_for_shot "$work/playing.png" && grep -q "^same: scale 1 " "$work/compare" ||
    fail "the window does not open with the playing screen at 1x: $(cat "$work/compare")"
"$x_wm" maximize "$wid" add
wait_state maximized "maximized by the window manager"
window_geometry
[ "$win_w" = "$sw" ] && [ "$win_h" -ge $((sh - 60)) ] || fail "the maximized window is ${win_w}x$win_h"
filled || fail "the maximized window does not show the picture filled: $(cat "$work/compare")"
echo "maximized, ${win_w}x$win_h at $win_x,$win_y: $(cat "$work/compare")"
[ -n "${KUPRA2_SHOT_DIR:-}" ] && "$shotcmp" "$work/shot.xwd" "$work/playing.png" --save "$KUPRA2_SHOT_DIR/maximized-1366x768.png" > /dev/null
wait_setting "maximized = yes" "maximized"
maximized_at="$win_x $win_y $win_w $win_h"
screen_pixels "$work/maximized.pixels"

# --- 2. full screen and back ---------------------------------------------------
xdotool key F11
wait_state fullscreen "after F11"
wait_for_shot "$work/playing.png" --at 68 0 1229 768 --within 0 0 "$sw" "$sh" --match 97 ||
    fail "F11 did not fill the screen: $(cat "$work/compare")"
xdotool key F11
wait_state maximized "back from full screen"
window_geometry
[ "$win_x $win_y $win_w $win_h" = "$maximized_at" ] ||
    fail "back from full screen the window is at $win_x $win_y $win_w $win_h, not $maximized_at"
wait_same_screen "$work/maximized.pixels" || fail "back from full screen the screen is not as it was"
wait_setting "fullscreen = no" "back from full screen"
wait_setting "maximized = yes" "back from full screen"
echo "full screen and back: maximized again, the same pixels on the whole screen"

# --- 3. the player's size and place --------------------------------------------
"$x_wm" maximize "$wid" remove
wait_state normal "made normal by the window manager"
# The window asks for a least size of the picture's, and the window manager
# keeps it there.
xprop -id "$wid" WM_NORMAL_HINTS | grep -q "program specified minimum size: 640 by 400" ||
    fail "the window does not ask for a least size of 640x400: $(xprop -id "$wid" WM_NORMAL_HINTS)"
xdotool windowsize "$wid" 500 300
sleep 0.5
window_geometry
[ "$win_w" -ge 640 ] && [ "$win_h" -ge 400 ] || fail "made 500x300, the window is ${win_w}x$win_h"
xdotool windowsize "$wid" 700 440
xdotool windowmove "$wid" 120 90
sleep 0.5
window_geometry
[ "$win_w $win_h" = "700 440" ] || fail "the window manager did not give the window 700x440: ${win_w}x$win_h"
wait_for_shot "$work/playing.png" && grep -q "^same: scale 1 " "$work/compare" ||
    fail "the 700x440 window does not show the picture sharp at 1x: $(cat "$work/compare")"
normal_at="$win_x $win_y $win_w $win_h"
screen_pixels "$work/normal.pixels"
xdotool key F11
wait_state fullscreen "after F11 from a normal window"
xdotool key F11
wait_state normal "back from full screen to a normal window"
window_geometry
[ "$win_x $win_y $win_w $win_h" = "$normal_at" ] ||
    fail "back from full screen the window is at $win_x $win_y $win_w $win_h, not $normal_at"
wait_same_screen "$work/normal.pixels" || fail "back from full screen the normal window's screen is not as it was"
wait_setting "maximized = no" "a normal window"
echo "a normal window of 700x440 at $win_x,$win_y: the same after full screen"

# --- 4. the next starts --------------------------------------------------------
"$x_wm" maximize "$wid" add
wait_state maximized "maximized again"
wait_setting "maximized = yes" "maximized again"
stop_game

start_playing "$work/run2"
wait_state maximized "the next start"
window_geometry
[ "$win_x $win_y $win_w $win_h" = "$maximized_at" ] ||
    fail "the next start opens at $win_x $win_y $win_w $win_h, not $maximized_at"
filled || fail "the next start's maximized window does not show the picture filled: $(cat "$work/compare")"
echo "the next start opens maximized"
xdotool key F11
wait_state fullscreen "F11 in the window opened maximized"
wait_setting "fullscreen = yes" "F11"
stop_game

start_playing "$work/run3"
wait_state fullscreen "the start after full screen"
wait_for_shot "$work/playing.png" --at 68 0 1229 768 --within 0 0 "$sw" "$sh" --match 97 ||
    fail "the start after full screen does not fill the screen: $(cat "$work/compare")"
xdotool key F11
wait_state maximized "leaving the full screen the window opened in"
window_geometry
[ "$win_x $win_y $win_w $win_h" = "$maximized_at" ] ||
    fail "leaving the full screen it opened in, the window is at $win_x $win_y $win_w $win_h, not $maximized_at"
filled || fail "leaving the full screen it opened in, the picture is not filled: $(cat "$work/compare")"
echo "opened in full screen, F11 gives the maximized window"
stop_game
