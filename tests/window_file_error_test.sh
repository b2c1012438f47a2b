#!/usr/bin/env bash
# The window game and its file, under a virtual X server of its own:
#  1. A file error (KUPRA_2.DAT is a directory, found by the BEST PLAYERS
#     item) shows its one-line report in a message box over the window, as
#     well as on standard error; dismissing the box ends the game with
#     status 1.
#  2. SIGHUP (a closed terminal, a logout) is the quit key, as SIGTERM is:
#     the credits, status 0.
# Skipped (status 77) when Xvfb, xdotool or xwininfo is not installed.
#
# usage: window_file_error_test.sh KUPRA2
set -u

. "$(dirname "${BASH_SOURCE[0]}")/xvfb_common.sh"
require_tools Xvfb xdotool xwininfo

game=$(realpath "$1")

start_xvfb

# The id of the message box, once it is shown (at most $1 seconds).
box_id() {
    local i id
    for ((i = 0; i < $1 * 10; i++)); do
        id=$(xwininfo -root -tree 2> /dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "kupra2: file error".*/\1/p' | head -n 1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

# --- 1. a file error in the window ------------------------------------------------
mkdir -p "$work/run1/KUPRA_2.DAT"
start_game "$work/run1"
xdotool windowfocus --sync "$wid" 2> /dev/null
# Down to the BEST PLAYERS item and take it: the table is read.
xdotool key Down Return
box=$(box_id 10) || fail "no message box came up"
grep -qxF 'kupra2: KUPRA_2.DAT: is a directory' "$work/run1/stderr" ||
    fail "standard error does not hold the report: $(cat "$work/run1/stderr")"
# The box waits for the player.
sleep 0.5
game_running || fail "the game ended before the box was dismissed"
xdotool windowfocus --sync "$box" 2> /dev/null
xdotool key Return
wait_for_end 6
[ "$status" -eq 1 ] || fail "the file error ended the game with status $status"
[ -d "$work/run1/KUPRA_2.DAT" ] && [ -z "$(ls -A "$work/run1/KUPRA_2.DAT")" ] || fail "the directory was touched"
echo "file error: message box, then status 1"

# --- 2. SIGHUP -----------------------------------------------------------------
start_game "$work/run2"
kill -HUP "$game_pid"
wait_for_end 6
[ "$status" -eq 0 ] || fail "SIGHUP ended the game with status $status"
grep -qF '＿ＷＯＲＬＤⅡ' "$work/run2/stdout" || fail "no credits on standard output: $(cat "$work/run2/stdout")"
echo "SIGHUP: credits, status 0"
