#!/usr/bin/env bash
# Kept game logs (tests/replays) against the game as built and against a
# build with a planted rules change:
#  1. `kupra2-sim verify` agrees with every kept log (status 0), and
#     `play --replay` ends on the log's own outcome;
#  2. the planted build's verify finds every log differs (status 1, a
#     mismatch that names the score).
# usage: kept_logs_test.sh KUPRA2_SIM KUPRA2_SIM_PLANTED LOG_DIR WORK_DIR
set -u
sim="$1" planted="$2" logs="$3" work="$4"
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }

count=0
for log in "$logs"/*.keys; do
    name="$(basename "$log" .keys)"
    "$sim" verify "$log" > "$work/$name.out" 2>&1 || fail "$name: the game as built does not agree: $(cat "$work/$name.out")"
    grep -q "^verdict: agree" "$work/$name.out" || fail "$name: $(cat "$work/$name.out")"
    recorded="$(sed -n 's/^recorded: *//p' "$work/$name.out")"
    reproduced="$(sed -n 's/^reproduced: *//p' "$work/$name.out")"
    [ -n "$recorded" ] && [ "$recorded" = "$reproduced" ] || fail "$name: recorded '$recorded', reproduced '$reproduced'"
    "$sim" play --replay "$log" > "$work/$name.play" 2>&1 || fail "$name: play --replay failed: $(cat "$work/$name.play")"
    grep -qx "replay: ends as the log recorded" "$work/$name.play" && grep -qx "end: games" "$work/$name.play" ||
        fail "$name: play --replay: $(cat "$work/$name.play")"
    echo "$name: $recorded"

    status=0
    "$planted" verify "$log" > "$work/$name.planted" 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "$name: the planted rules change gave status $status: $(cat "$work/$name.planted")"
    grep -q "^verdict: mismatch: score " "$work/$name.planted" || fail "$name: $(cat "$work/$name.planted")"
    echo "  planted: $(grep '^verdict' "$work/$name.planted")"
    count=$((count + 1))
done
[ "$count" -gt 0 ] || fail "no kept logs in $logs"
echo "$count kept logs agree with the game and differ from the planted rules change"
