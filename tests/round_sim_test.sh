#!/usr/bin/env bash
# Plays a whole round through the sim tool: moves are added to the key
# script one at a time until the result text appears; then the state's
# scores must be the numbers shown in the score fields.
set -euo pipefail
sim="$1"
work="$2"
mkdir -p "$work"
keys="$work/round.keys"
: > "$keys"
columns=(2 3 1 4 0 5 3 2 4 1 5 0 2 2 3 3 1 4)
for move in $(seq 0 400); do
    # Walk the selector to the move's column from column 0, drop, and let
    # the falls and the computer's answer happen.
    col=${columns[$((move % ${#columns[@]}))]}
    for _ in 1 2 3 4 5; do echo left; done >> "$keys"
    for ((i = 0; i < col; i++)); do echo right; done >> "$keys"
    printf 'wait 2\nenter\nwait 80\n' >> "$keys"
    "$sim" play --dir "$work" --keys "$keys" --date 2026-01-02 \
        --text "$work/round.text" --state "$work/round.state" > "$work/round.out"
    if grep -q -e "ＹＯＵ　ＷＩＮ！" -e "ＹＯＵ　ＬＯＳＥ" "$work/round.text"; then
        state() { awk -v k="$1" '$1 == k { print $2 }' "$work/round.state"; }
        row3=$(sed -n 3p "$work/round.text")
        shown_player=$(echo "$row3" | awk '{ print $1 }')
        shown_computer=$(echo "$row3" | awk '{ print $NF }')
        echo "round over after $((move + 1)) moves: player $(state player_lines) lines $(state player_score) points," \
             "computer $(state computer_lines) lines $(state computer_score) points"
        [ "$(state player_score)" = "$shown_player" ] || { echo "player score $shown_player shown, $(state player_score) held"; exit 1; }
        [ "$(state computer_score)" = "$shown_computer" ] || { echo "computer score $shown_computer shown, $(state computer_score) held"; exit 1; }
        p=$(state player_lines); c=$(state computer_lines)
        if grep -q "ＹＯＵ　ＷＩＮ！" "$work/round.text"; then
            [ "$p" = 10 ] || { echo "a win with $p lines"; exit 1; }
        else
            [ "$c" = 10 ] && [ "$p" != 10 ] || { echo "a loss with $p to $c lines"; exit 1; }
        fi
        grep -q "end: script" "$work/round.out" || { echo "the run did not end at the script's end"; exit 1; }
        exit 0
    fi
done
echo "no result after 400 moves"
exit 1
