#!/usr/bin/env bash
# The benchmarks' games of 1, 3 and 10 rounds still play as their keys were
# found: through the sim tool each comes back to the title having cleared
# every round but its last, which the computer won. So does a game of 2
# rounds found afresh by the search tool.
#   bench_fixtures_test.sh SIM FIXTURES_DIR WORK_DIR KEYSEARCH
set -euo pipefail
sim="$1"
fixtures="$2"
work="$3"
keysearch="$4"

check() {  # key script, rounds
    local keys=$1 rounds=$2
    rm -rf "$work/run" && mkdir -p "$work/run"
    "$sim" play --dir "$work/run" --keys "$keys" --games 1 --date 2026-01-02 --state "$work/run/state" > "$work/run/out"
    state() { awk -v k="$1" '$1 == k { print $2 }' "$work/run/state"; }
    tail -n 1 "$work/run/out" | grep -qx "end: games" || { echo "$keys: $(tail -n 1 "$work/run/out"), not back at the title"; exit 1; }
    # The results count the rounds cleared.
    [ "$(state round_no)" = $((rounds - 1)) ] || { echo "$keys: $(state round_no) rounds cleared, not $((rounds - 1))"; exit 1; }
    [ "$(state computer_lines)" = 10 ] && [ "$(state player_lines)" -lt 10 ] ||
        { echo "$keys: the last round ended $(state player_lines) to $(state computer_lines) lines"; exit 1; }
    echo "$keys: $((rounds - 1)) rounds cleared, the last lost $(state player_lines) to 10"
}

mkdir -p "$work"
check "$fixtures/game-1-round.keys" 1
check "$fixtures/game-3-rounds.keys" 3
check "$fixtures/game-10-rounds.keys" 10
"$keysearch" 2 > "$work/game-2-rounds.keys"
check "$work/game-2-rounds.keys" 2
