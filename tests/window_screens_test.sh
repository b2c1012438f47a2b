#!/usr/bin/env bash
# The window on two desktops, under virtual X servers of its own, with no
# window manager:
#  1. on 1366x768 it opens at 1x (2x would not fit), on 1920x1080 at 2x;
#     maximized, the picture fills the window (whole-number scaling would
#     leave much of it black), and its size is not kept until F5 asks for
#     it; back at its opening size it is sharp again, and F5 keeps "auto"
#     again, as it was;
#  2. F11 fills the screen with the fill view (whole-number scaling would
#     leave half of it black), drawn whole at the new size; the setting is
#     kept, and the next start opens in full screen at once;
#  3. F1 shows the help over the picture; Enter closes it without reaching
#     the game (it would have dropped a piece): the picture is the playing
#     screen again, pixel for pixel.
# Skipped (status 77) when Xvfb, xdotool or xwd is not installed.
#
# usage: window_screens_test.sh KUPRA2 KUPRA2_SIM KUPRA2_SHOTCMP
set -u

. "$(dirname "${BASH_SOURCE[0]}")/xvfb_common.sh"
require_tools Xvfb xdotool xwd

take_programs "$@"

sim_playing_screen

# Waits until the settings keep the scale $1.
wait_scale() {
    local i
    for ((i = 0; i < 20; i++)); do
        grep -qx "scale = $1" "$XDG_CONFIG_HOME/kupra2/settings.ini" 2> /dev/null && return 0
        sleep 0.1
    done
    fail "$2: the settings do not keep scale = $1: $(cat "$XDG_CONFIG_HOME/kupra2/settings.ini" 2>&1)"
}

stop_game() {
    kill -TERM "$game_pid"
    wait_for_end 6
    [ "$status" -eq 0 ] || fail "SIGTERM ended the game with status $status"
}

# desktop, window scale, full screen's fill rectangle (the linear step
# shrinks 2x by only a few hundredths there, blending a row and a column of
# pixels in every few dozen: 97% of the pixels must match), the scale the
# whole screen's size is nearest to
for screen in "1366 768 1 68 0 1229 768 2" "1920 1080 2 96 0 1728 1080 3"; do
    read -r sw sh scale fx fy fw fh maxscale <<< "$screen"
    export XDG_CONFIG_HOME="$work/config-${sw}"
    start_xvfb "${sw}x${sh}"

    # --- 1. the window's scale
    start_game "$work/run-$sw"
    xdotool windowfocus --sync "$wid" 2> /dev/null
    xdotool key Return
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    [ "$WIDTH" = $((640 * scale)) ] && [ "$HEIGHT" = $((400 * scale)) ] ||
        fail "on ${sw}x$sh the window opened at ${WIDTH}x$HEIGHT, not ${scale}x"
    wait_for_shot "$work/playing.png" && grep -q "^same: scale $scale " "$work/compare" ||
        fail "on ${sw}x$sh the playing screen is not shown at ${scale}x: $(cat "$work/compare")"
    echo "${sw}x$sh: the window opens at ${scale}x"

    # Maximized. Without a window manager nothing maximizes a window, so it
    # is given the whole screen here, as a window manager would.
    xdotool windowmove "$wid" 0 0 windowsize "$wid" "$sw" "$sh"
    wait_for_shot "$work/playing.png" --at "$fx" "$fy" "$fw" "$fh" --within 0 0 "$sw" "$sh" --match 97 ||
        fail "on ${sw}x$sh the maximized window does not show the picture filled: $(cat "$work/compare")"
    echo "${sw}x$sh maximized: $(cat "$work/compare")"
    grep -q "^scale = " "$XDG_CONFIG_HOME/kupra2/settings.ini" 2> /dev/null && ! grep -qx "scale = auto" \
        "$XDG_CONFIG_HOME/kupra2/settings.ini" && fail "a resize alone was kept: $(cat "$XDG_CONFIG_HOME/kupra2/settings.ini")"
    xdotool key F5
    wait_scale "$maxscale" "F5 in the maximized window"
    xdotool windowsize "$wid" $((640 * scale)) $((400 * scale))
    wait_for_shot "$work/playing.png" && grep -q "^same: scale $scale " "$work/compare" ||
        fail "on ${sw}x$sh back at its opening size the window is not sharp at ${scale}x: $(cat "$work/compare")"
    grep -qx "scale = $maxscale" "$XDG_CONFIG_HOME/kupra2/settings.ini" ||
        fail "a resize alone changed the scale kept: $(cat "$XDG_CONFIG_HOME/kupra2/settings.ini")"
    xdotool key F5
    wait_scale auto "F5 back at its opening size"
    echo "${sw}x$sh: a resize alone keeps nothing; F5 keeps ${maxscale}x, and back at its opening size, sharp at ${scale}x, scale = auto"

    # --- 2. full screen
    xdotool key F11
    wait_for_shot "$work/playing.png" --at "$fx" "$fy" "$fw" "$fh" --within 0 0 "$sw" "$sh" --match 97 ||
        fail "on ${sw}x$sh F11 did not fill the screen: $(cat "$work/compare")"
    echo "${sw}x$sh full screen: $(cat "$work/compare")"
    grep -qx "fullscreen = yes" "$XDG_CONFIG_HOME/kupra2/settings.ini" ||
        fail "full screen is not kept in the settings: $(cat "$XDG_CONFIG_HOME/kupra2/settings.ini")"
    stop_game

    start_game "$work/again-$sw"
    xdotool windowfocus --sync "$wid" 2> /dev/null
    xdotool key Return
    wait_for_shot "$work/playing.png" --at "$fx" "$fy" "$fw" "$fh" --within 0 0 "$sw" "$sh" --match 97 ||
        fail "on ${sw}x$sh the next start is not in full screen: $(cat "$work/compare")"
    echo "${sw}x$sh: the next start opens in full screen"

    # --- 3. the help
    xdotool key F1
    # The key reaches the window when the X server has a turn: the help may
    # come a few screenshots later on a busy machine.
    wait_for_shot_gone "$work/playing.png" --at "$fx" "$fy" "$fw" "$fh" --within 0 0 "$sw" "$sh" --match 97 ||
        fail "F1 showed no help over the picture"
    xdotool key Return
    wait_for_shot "$work/playing.png" --at "$fx" "$fy" "$fw" "$fh" --within 0 0 "$sw" "$sh" --match 97 ||
        fail "after the help's Enter the picture is not the untouched playing screen: $(cat "$work/compare")"
    echo "${sw}x$sh: F1 showed the help, and its Enter did not reach the game"
    stop_game
    stop_xvfb
done
