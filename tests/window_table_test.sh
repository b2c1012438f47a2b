#!/usr/bin/env bash
# The quit question where a finished game's new entry waits to be saved, in
# the real window under a virtual X server of its own, with the shipped
# BEST PLAYERS table in the game's folder:
#  1. a whole game is typed ahead into the window as one burst of keys,
#     faster than the game takes them: every poll of the game's finds a key
#     waiting, so its random draws, and so the computer's moves, are those
#     of the sim tool given the same keys, and the window reaches the sim's
#     pictures of the game's end, of the name entry and of the BEST PLAYERS
#     table with the new entry, pixel for pixel. The keys are those of a
#     one-round game kept among the replays, an empty poll typed as a key
#     the game does nothing with ("a");
#  2. in name entry and on the BEST PLAYERS screen, Pause and closing the
#     window each ask over the held game; Esc goes on with the very same
#     picture, and reaches no game (in name entry it would end the name, on
#     the table it would dismiss and save it): the keys typed next make the
#     sim's table, and the game's log holds the keys the game polled, with
#     nothing of the question's in it;
#  3. the table's question (a close's) answered with Enter, and in a second
#     game the name entry's (the quit key's): the game sees its quit key and
#     ends through the credits with status 0, and KUPRA_2.DAT keeps its old
#     bytes.
# With KUPRA2_SHOT_DIR set, the questions' screenshots are kept there as
# PNG files. Skipped (status 77) when Xvfb, xdotool or xwd is not installed.
#
# usage: window_table_test.sh KUPRA2 KUPRA2_SIM KUPRA2_SHOTCMP X_WM
set -u

. "$(dirname "${BASH_SOURCE[0]}")/xvfb_common.sh"
require_tools Xvfb xdotool xwd

take_programs "$@"
x_wm=$(realpath "$4")
source_dir=$(realpath "$(dirname "${BASH_SOURCE[0]}")/..")
table="$source_dir/assets/KUPRA_2.DAT"
game_log="$source_dir/tests/replays/game-1-round.keys"
today=$(date +%F)

# --- the game's keys, and the sim's pictures of them ---------------------------
# The log's polls end with the three keys after the game: the one that ends
# the wait after the losing tune, Esc for an empty name, the one that
# dismisses the table. The keys typed ahead are the polls before them, the
# empty polls after the last move left out: typed as keys, they would end
# that wait.
grep -v '^#' "$game_log" > "$work/polls"
last_move=$(awk '$1 != "wait" { n[++k] = NR } END { print n[k - 3] }' "$work/polls")
head -n "$last_move" "$work/polls" | awk '$1 == "wait" { for (i = 0; i < $2; i++) print "char a"; next } { print }' \
    > "$work/ahead.keys"
ahead_keys=$(sed -e 's/^enter$/Return/; s/^left$/Left/; s/^right$/Right/; s/^char a$/a/' "$work/ahead.keys")
grep -qvx 'Return\|Left\|Right\|a' <<< "$ahead_keys" && fail "the game's log has a key this test cannot type"

# The name typed after the question: A, B, then Esc.
printf 'enter\nright\nenter\nesc\n' > "$work/name.keys"

# The sim's picture at the end of key script $2 (made of the files given),
# in $1.png; its last line and state beside it.
sim_picture() {
    local name=$1
    shift
    mkdir -p "$work/sim-$name"
    cp "$table" "$work/sim-$name/KUPRA_2.DAT"
    cat "$@" > "$work/sim-$name/keys"
    "$sim" play --dir "$work/sim-$name" --keys "$work/sim-$name/keys" --date "$today" --png "$work/$name.png" \
        --state "$work/sim-$name/state" > "$work/sim-$name/out" || fail "the sim tool failed: $(cat "$work/sim-$name/out")"
}
printf 'wait 300\n' > "$work/wait.keys"
printf 'enter\nwait 300\n' > "$work/on.keys"
sim_picture lost "$work/ahead.keys" "$work/wait.keys"
grep -qx 'computer_lines 10' "$work/sim-lost/state" || fail "the log's keys do not lose the game in the sim"
sim_picture entry "$work/ahead.keys" "$work/wait.keys" "$work/on.keys"
grep -qx 'name_col 32' "$work/sim-entry/state" || fail "the sim is not in name entry after the game"
sim_picture table "$work/ahead.keys" "$work/wait.keys" "$work/on.keys" "$work/name.keys" "$work/wait.keys"

start_xvfb

# Waits (at most $2 quarter seconds) until the window shows picture $1 at
# scale 2, the window's opening scale on this screen.
wait_for() {
    tries=$2 wait_for_shot "$work/$1.png" && grep -q "^same: scale 2 " "$work/compare"
}

# The question ($1 asks it) over picture $2: the game is held, the window
# no longer shows the bare picture, and Esc goes on with the same picture.
# The question's screenshot is $3.png in KUPRA2_SHOT_DIR when that is set.
ask_and_go_on() {
    local shown= i
    for ((i = 0; i < 20; i++)); do
        sleep 0.25
        xwd -root -silent > "$work/question.xwd" 2> /dev/null || continue
        # The question dims the picture: it is no longer found in the shot.
        "$shotcmp" "$work/question.xwd" "$work/$2.png" > "$work/compare" 2>&1
        [ $? -eq 1 ] && shown=yes && break
    done
    [ -n "$shown" ] || fail "$1 showed no question over the $2 screen: $(cat "$work/compare")"
    game_running || fail "$1 ended the game on the $2 screen without asking"
    [ -n "${KUPRA2_SHOT_DIR:-}" ] && "$shotcmp" "$work/question.xwd" "$work/$2.png" --save "$KUPRA2_SHOT_DIR/$3.png" > /dev/null
    # The question stays while no key comes.
    sleep 0.5
    wait_for "$2" 1 && fail "the question over the $2 screen went by itself"
    xdotool key Escape
    wait_for "$2" 12 || fail "after $1's question the $2 screen is not the same picture: $(cat "$work/compare")"
    echo "$1 on the $2 screen: asked, Esc goes on with the same picture"
}

# Starts a game with the shipped table and types the whole game ahead; waits
# for the name entry.
play_to_name_entry() {
    mkdir -p "$1"
    cp "$table" "$1/KUPRA_2.DAT"
    start_game "$1"
    xdotool windowfocus --sync "$wid" 2> /dev/null
    local from=$(date +%s)
    # shellcheck disable=SC2086
    xdotool key --delay 0 $ahead_keys
    tries=400 wait_for_shot "$work/lost.png" && grep -q "^same: scale 2 " "$work/compare" ||
        fail "the window's game did not end on the sim's last picture: $(cat "$work/compare")"
    echo "the typed game ended as in the sim, after $(($(date +%s) - from)) s"
    # The losing tune plays, then the game throws away 200 polls' keys
    # before it waits for one: a key goes in every second until it is taken
    # (the keys thrown away are polled all the same: $continues counts them).
    local i
    continues=0
    for ((i = 0; i < 10; i++)); do
        sleep 1
        xdotool key Return
        continues=$((continues + 1))
        sleep 0.5
        wait_for lost 1 || break
    done
    wait_for entry 40 || fail "the window did not show the sim's name entry: $(cat "$work/compare")"
}

# The program ended by the question's Enter: status 0, the credits on
# standard output, the table's file as it was.
check_quit() {
    wait_for_end 8
    [ "$status" -eq 0 ] || fail "$2 ended the game with status $status"
    grep -qF 'ZIDAR！！' "$1/stdout" || fail "$2 showed no credits: $(cat "$1/stdout")"
    cmp -s "$1/KUPRA_2.DAT" "$table" || fail "$2 changed KUPRA_2.DAT"
    echo "$2: the credits, status 0, KUPRA_2.DAT unchanged"
}

# --- name entry, then the table ------------------------------------------------
play_to_name_entry "$work/run1"
xdotool key Pause
ask_and_go_on "the quit key" entry question-name-entry
"$x_wm" close "$wid"
ask_and_go_on "closing the window" entry question-name-entry-close
# The name, then the table with the new entry, as the sim shows them
# without any question.
xdotool key Return Right Return Escape
wait_for table 40 || fail "the window did not show the sim's BEST PLAYERS table: $(cat "$work/compare")"
echo "the keys after the questions made the sim's BEST PLAYERS table"
xdotool key Pause
ask_and_go_on "the quit key" table question-best-players
"$x_wm" close "$wid"
ask_and_go_on "closing the window" table question-best-players-close
"$x_wm" close "$wid"
sleep 0.3
xdotool key Return
check_quit "$work/run1" "closing the window on the table, then Enter"

# The keys the game polled: the typed game, the keys after its end, the
# name, then the quit key; the question's keys are none of them.
{
    grep -vx 'char a' "$work/ahead.keys"
    for ((i = 0; i < continues; i++)); do echo enter; done
    printf 'enter\nright\nenter\nesc\nquit\n'
} > "$work/expected"
grep -v '^#\|^wait \|^char a$' "$work/run1/last-game.keys" > "$work/polled"
cmp -s "$work/polled" "$work/expected" ||
    fail "the game polled other keys than those typed for it: $(diff "$work/expected" "$work/polled" | head -n 8)"
grep -cx 'char a' "$work/run1/last-game.keys" | grep -qx "$(grep -cx 'char a' "$work/ahead.keys")" ||
    fail "the game polled another number of typed empty polls than were typed"
echo "the game's log holds the keys typed for it and nothing of the questions"

# --- a second game: Enter quits from name entry -------------------------------
play_to_name_entry "$work/run2"
xdotool key Pause
sleep 0.5
wait_for entry 1 && fail "the quit key showed no question over the second name entry"
xdotool key Return
check_quit "$work/run2" "the quit key in name entry, then Enter"
