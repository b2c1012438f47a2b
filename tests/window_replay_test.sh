#!/usr/bin/env bash
# A game played in the real window, under a virtual X server of its own,
# with recording on, and replayed:
#  1. four moves, a screenshot (F12), the quit key: the key log kept with
#     --record is the one kept as last-game.keys, and ends with the quit key;
#  2. the sim tool, playing the log up to the quit key, ends on the very
#     picture of the screenshot, pixel for pixel;
#  3. `kupra2 --replay` shows the same game in the window at its pace and
#     reaches that picture too, while keys typed into it never reach the
#     game; it ends with the log's quit key, the credits, the verdict the
#     sim tool's verify gives on standard output and status 3 (the log of a
#     game quit midway records no outcome), and writes nothing beside the
#     player's files;
#  4. a replay paused with Space holds its picture, and at x8 (the key 8)
#     reaches the last picture in less than half the time the game took;
#  5. after 25 games recent/ holds the last 20 logs, the oldest dropped, and
#     a run that plays no game leaves last-game.keys and recent/ as they
#     were;
#  6. the verdicts: a game that ends as its log recorded (status 0) and the
#     same log with one key changed (status 1, saying the round and move
#     where the replay went another way), each with the verdict the sim
#     tool's verify gives on standard output.
# Skipped (status 77) when Xvfb, xdotool or xwd is not installed.
#
# usage: window_replay_test.sh KUPRA2 KUPRA2_SIM KUPRA2_SHOTCMP
set -u

. "$(dirname "${BASH_SOURCE[0]}")/xvfb_common.sh"
require_tools Xvfb xdotool xwd

take_programs "$@"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

start_xvfb

# --- 1. a game in the window --------------------------------------------------
start_game "$work/run" --record "$work/game.keys"
xdotool windowfocus --sync "$wid" 2> /dev/null
played_from=$(date +%s%N)
xdotool key Return
sleep 2
for move in 2 0 5 3; do
    for ((i = 0; i < move; i++)); do xdotool key Right; done
    xdotool key Return
    # The fall, the computer's answer and their sounds.
    sleep 1.5
    for ((i = 0; i < move; i++)); do xdotool key Left; done
done
sleep 0.5
xdotool key F12
for ((i = 0; i < 20; i++)); do
    [ -s "$work/run/kupra2-0001.png" ] && break
    sleep 0.1
done
[ -s "$work/run/kupra2-0001.png" ] || fail "F12 saved no screenshot: $(ls "$work/run")"
played_ms=$((($(date +%s%N) - played_from) / 1000000))
# The quit key asks during a game; Enter answers it, and reaches no log.
xdotool key Pause
sleep 0.3
xdotool key Return
wait_for_end 6
[ "$status" -eq 0 ] || fail "the quit key ended the game with status $status"

log="$work/run/last-game.keys"
[ -s "$log" ] || fail "no last-game.keys: $(ls "$work/run")"
cmp -s "$log" "$work/game.keys" || fail "the log kept with --record differs from last-game.keys"
[ "$(tail -n 1 "$log")" = quit ] || fail "the log does not end with the quit key: $(tail -n 3 "$log")"
grep -qx "# game 1 begins" "$log" || fail "the log does not mark the game's start"
grep -qx "#: table none" "$log" || fail "the log does not say the run found no table"
[ "$(ls "$work/run/recent")" = "$(ls "$work/run/recent" | grep -x '.*-0001\.keys')" ] &&
    cmp -s "$log" "$work/run/recent/"*.keys || fail "recent/ does not hold the game's log alone: $(ls "$work/run/recent")"
echo "recorded: $(grep -c -v '^#' "$log") lines, $(grep -cx enter "$log") of them Enter"

# --- 2. the sim tool plays the log to the same picture ------------------------
mkdir -p "$work/simdir"
grep -vx quit "$log" > "$work/noquit.keys"
"$sim" play --dir "$work/simdir" --keys "$work/noquit.keys" --png "$work/sim.png" > "$work/sim.out" ||
    fail "the sim tool failed: $(cat "$work/sim.out")"
grep -qx "end: script" "$work/sim.out" || fail "the sim tool's run ended otherwise: $(cat "$work/sim.out")"
"$shotcmp" "$work/run/kupra2-0001.png" "$work/sim.png" > "$work/compare" 2>&1 &&
    grep -q "^same: scale 1 at 0,0, " "$work/compare" ||
    fail "the sim tool's last picture is not the window's screenshot: $(cat "$work/compare")"
# The four moves are on it: it is not the empty playing screen.
sim_playing_screen
"$shotcmp" "$work/sim.png" "$work/playing.png" > /dev/null 2>&1 && fail "the recorded game made no move"
echo "the sim tool's replay ends on the window's screenshot"

# --- 3. the window replays it -------------------------------------------------
start_game "$work/replay" --replay "$work/game.keys"
xdotool windowfocus --sync "$wid" 2> /dev/null
# Keys typed into a replay go nowhere: Enter would drop a piece, Down would
# move the title's highlight.
xdotool key Down Return Left Return
tries=80 wait_for_shot "$work/sim.png" ||
    fail "the replay never showed the recorded game's last picture: $(cat "$work/compare")"
grep -q "^same: scale 2 " "$work/compare" || fail "the replay's picture: $(cat "$work/compare")"
echo "the window's replay reaches it: $(cat "$work/compare")"
wait_for_end 10
[ "$status" -eq 3 ] || fail "the replay of a game quit midway ended with status $status"
grep -qF 'ZIDAR！！' "$work/replay/stdout" || fail "the replay's quit key showed no credits"
"$sim" verify "$work/game.keys" > "$work/verified"
grep -q '^verdict: ' "$work/verified" || fail "the sim tool gave no verdict: $(cat "$work/verified")"
diff <(grep -E '^(recorded|reproduced|verdict|differs):' "$work/replay/stdout") \
    <(grep -E '^(recorded|reproduced|verdict|differs):' "$work/verified") ||
    fail "the replay's verdict is not the sim tool's"
[ "$(ls "$work/replay")" = "$(printf 'stderr\nstdout')" ] ||
    fail "the replay wrote beside the player's files: $(ls "$work/replay")"
[ -z "$(ls "$TMPDIR")" ] || fail "the replay left its scratch table: $(ls "$TMPDIR")"
echo "the replay ends with the credits and leaves nothing behind"

# --- 4. paused, then at x8 ----------------------------------------------------
start_game "$work/fast" --replay "$work/game.keys"
xdotool windowfocus --sync "$wid" 2> /dev/null
sleep 2
xdotool key space
sleep 0.7
xwd -root -silent > "$work/paused-1.xwd"
sleep 1
xwd -root -silent > "$work/paused-2.xwd"
# The screens' pixels, the 1600x1000 of them at the files' end (xwd's
# header and colour map before them may differ).
cmp -s <(tail -c 6400000 "$work/paused-1.xwd") <(tail -c 6400000 "$work/paused-2.xwd") ||
    fail "the paused replay's picture changed"
resumed_from=$(date +%s%N)
xdotool key space 8
# The replay ends with the log's quit key: the credits go to the output.
for ((i = 0; i < 400; i++)); do
    grep -qF 'ZIDAR' "$work/fast/stdout" 2> /dev/null && break
    sleep 0.05
done
fast_ms=$((($(date +%s%N) - resumed_from) / 1000000))
grep -qF 'ZIDAR' "$work/fast/stdout" || fail "the fast replay did not reach its end"
[ $((fast_ms * 2)) -lt "$played_ms" ] ||
    fail "at x8 the rest of the replay took $fast_ms ms, the whole game $played_ms ms"
echo "paused, the replay holds its picture; at x8 the rest of it takes $fast_ms ms (the whole game took $played_ms ms)"
wait_for_end 10
[ "$status" -eq 3 ] || fail "the fast replay ended with status $status"

# --- 5. recent/ after 25 games, and a run with no game --------------------------
mkdir -p "$work/many/recent"
for ((n = 10; n < 34; n++)); do cp "$work/game.keys" "$work/many/recent/2000-01-01-0000$n-0001.keys"; done
printf '# the last game of an earlier run\nenter\n' > "$work/many/last-game.keys"
start_game "$work/many"
xdotool windowfocus --sync "$wid" 2> /dev/null
sleep 1.5
xdotool key Return
sleep 2
xdotool key Right Return
sleep 1.5
xdotool key Pause
sleep 0.3
xdotool key Return
wait_for_end 6
kept=$(ls "$work/many/recent" | wc -l)
[ "$kept" -eq 20 ] || fail "after 25 games recent/ holds $kept logs"
[ ! -e "$work/many/recent/2000-01-01-000010-0001.keys" ] && [ ! -e "$work/many/recent/2000-01-01-000014-0001.keys" ] &&
    [ -e "$work/many/recent/2000-01-01-000015-0001.keys" ] || fail "recent/ dropped others than the oldest: $(ls "$work/many/recent")"
newest=$(ls "$work/many/recent" | tail -n 1)
cmp -s "$work/many/recent/$newest" "$work/many/last-game.keys" || fail "the newest log in recent/ is not the last game's"
cp -r "$work/many/recent" "$work/recent-before"
cp "$work/many/last-game.keys" "$work/last-game-before.keys"
start_game "$work/many"
xdotool windowfocus --sync "$wid" 2> /dev/null
sleep 1
xdotool key Pause
wait_for_end 6
cmp -s "$work/many/last-game.keys" "$work/last-game-before.keys" || fail "a run with no game replaced last-game.keys"
diff -r "$work/many/recent" "$work/recent-before" > /dev/null || fail "a run with no game changed recent/"
echo "after 25 games recent/ holds the last 20; a run with no game leaves last-game.keys and recent/ as they were"

# --- 6. the verdicts of a game that ended ---------------------------------------
# A game of one round, its log kept by the sim tool with the round's check.
replays="$(dirname "${BASH_SOURCE[0]}")/replays"
mkdir -p "$work/one-round"
"$sim" play --dir "$work/one-round" --keys "$replays/game-1-round.keys" --date 2026-12-21 --games 1 \
    --record "$work/one-round.keys" > /dev/null || fail "the sim tool did not keep the game's log"
grep -q '^#: check round 1 ' "$work/one-round.keys" || fail "the log keeps no round's check"
# The first move's first Right made a Left: the game goes otherwise.
awk '!done && seen && $0 == "right" { print "left"; done = 1; next } /^# game 1 begins$/ { seen = 1 } { print }' \
    "$work/one-round.keys" > "$work/changed.keys"
cmp -s "$work/one-round.keys" "$work/changed.keys" && fail "the changed log is the log"
while read -r name log want; do
    "$sim" verify "$log" > "$work/$name.verified"
    start_game "$work/$name" --replay "$log"
    xdotool windowfocus --sync "$wid" 2> /dev/null
    xdotool key 8
    for ((i = 0; i < 600; i++)); do
        grep -q '^verdict: ' "$work/$name/stdout" 2> /dev/null && break
        sleep 0.1
    done
    diff "$work/$name/stdout" <(grep -E '^(recorded|reproduced|verdict|differs):' "$work/$name.verified") ||
        fail "$name: the window's verdict is not the sim tool's"
    # The last picture is held until a key.
    game_running || fail "$name: the replay did not hold its last picture"
    xdotool key Return
    wait_for_end 6
    [ "$status" -eq "$want" ] || fail "$name: the replay ended with status $status, not $want"
    echo "$name: $(grep '^verdict: ' "$work/$name/stdout"), status $status"
done <<EOF2
agrees $work/one-round.keys 0
changed $work/changed.keys 1
EOF2
grep -q '^differs: round 1, move 1: ' "$work/changed/stdout" ||
    fail "the changed log's replay does not say where it went another way: $(cat "$work/changed/stdout")"
