#!/usr/bin/env bash
# Every program's command line: --version names the program and the
# project's version, --help (of the program and of each command) prints a
# usage and its exit statuses on standard output and exits 0, and a mistake
# is said in one line on standard error that names it and points to the
# right --help, with status 2 (or the status the program documents).
# usage: command_lines_test.sh VERSION WORK NAME=PROGRAM...
set -uo pipefail
version="${1:?usage: command_lines_test.sh VERSION WORK NAME=PROGRAM...}"
work="$2"
shift 2
declare -A program
for p in "$@"; do program["${p%%=*}"]="${p#*=}"; done
mkdir -p "$work"
cd "$work" || exit 1
bad=0
fail() {
    echo "FAIL: $*"
    bad=1
}

# NAME ARGS... : runs the program, its status in $status, its outputs in
# $out and $err.
run() {
    local name="$1"
    shift
    "${program[$name]}" "$@" >"$work/out" 2>"$work/err" </dev/null
    status=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
}

for name in "${!program[@]}"; do
    run "$name" --version
    [ "$status" = 0 ] || fail "$name --version exits $status"
    [ "$out" = "$name $version" ] || fail "$name --version printed '$out', not '$name $version'"
    [ -z "$err" ] || fail "$name --version wrote to standard error: $err"
done

# The help of each program and command: a usage first, the exit statuses
# listed, nothing on standard error, status 0.
helps=()
for name in "${!program[@]}"; do helps+=("$name"); done
[ -n "${program[kupra2-sim]:-}" ] && for c in play ai move check verify send; do helps+=("kupra2-sim $c"); done
[ -n "${program[kupra2-server]:-}" ] && for c in serve list remove reverify; do helps+=("kupra2-server $c"); done
for h in "${helps[@]}"; do
    read -r -a words <<<"$h"
    run "${words[@]}" --help
    [ "$status" = 0 ] || fail "$h --help exits $status"
    [[ "$out" == "usage: ${words[0]}"* ]] || fail "$h --help does not start with its usage: ${out:0:80}"
    grep -q '^Exit status:$' <<<"$out" || fail "$h --help lists no exit statuses"
    grep -qE '^  2  ' <<<"$out" || fail "$h --help does not list status 2"
    [ -z "$err" ] || fail "$h --help wrote to standard error: $err"
done

# A mistake: PROGRAM|ARGS|STATUS|the one line on standard error. A table
# only for the programs given.
while IFS='|' read -r name args want line; do
    [ -n "$name" ] && [ -n "${program[$name]:-}" ] || continue
    read -r -a words <<<"$args"
    run "$name" "${words[@]}"
    [ "$status" = "$want" ] || fail "$name $args exits $status, not $want"
    [ "$err" = "$line" ] || fail "$name $args said: '$err', not '$line'"
    [ -z "$out" ] || fail "$name $args wrote to standard output: ${out:0:200}"
done <<'CASES'
kupra2|--replya x|2|kupra2: unknown option '--replya'; try 'kupra2 --help'
kupra2|--replay|2|kupra2: --replay wants a value; try 'kupra2 --help'
kupra2|--record a --replay b|2|kupra2: --record excludes --replay; try 'kupra2 --help'
kupra2|extra|2|kupra2: unexpected argument 'extra'; try 'kupra2 --help'
kupra2-sim||2|kupra2-sim: a command is needed; try 'kupra2-sim --help'
kupra2-sim|frob|2|kupra2-sim: unknown command 'frob'; try 'kupra2-sim --help'
kupra2-sim|play --replya x|2|kupra2-sim: unknown option '--replya'; try 'kupra2-sim play --help'
kupra2-sim|play --games ten|2|kupra2-sim: --games wants a whole number, not 'ten'; try 'kupra2-sim play --help'
kupra2-sim|play --games -1|2|kupra2-sim: --games -1 is too small (at least 0); try 'kupra2-sim play --help'
kupra2-sim|play --replay x --keys y|2|kupra2-sim: --replay plays in a directory of its own, without --dir, --keys, --record or --games; try 'kupra2-sim play --help'
kupra2-sim|move board 6|2|kupra2-sim: COLUMN 6 is too large (at most 5); try 'kupra2-sim move --help'
kupra2-sim|move --side nobody board 1|2|kupra2-sim: --side is player or computer, not 'nobody'; try 'kupra2-sim move --help'
kupra2-sim|ai --png x board|2|kupra2-sim: unknown option '--png'; try 'kupra2-sim ai --help'
kupra2-sim|check|2|kupra2-sim: BOARD is needed; try 'kupra2-sim check --help'
kupra2-sim|verify a b|2|kupra2-sim: unexpected argument 'b'; try 'kupra2-sim verify --help'
kupra2-sim|send log|2|kupra2-sim: --server is needed; try 'kupra2-sim send --help'
kupra2-server|serve|2|kupra2-server: --db is needed; try 'kupra2-server serve --help'
kupra2-server|serve --db x --port 65536|2|kupra2-server: --port 65536 is too large (at most 65535); try 'kupra2-server serve --help'
kupra2-server|serve --db x --timeout 0|2|kupra2-server: --timeout wants a number of seconds (above 0, at most a day), not '0'; try 'kupra2-server serve --help'
kupra2-server|serve --db x --bogus|2|kupra2-server: unknown option '--bogus'; try 'kupra2-server serve --help'
kupra2-server|list --db x --port 1|2|kupra2-server: unknown option '--port'; try 'kupra2-server list --help'
kupra2-server|remove --db x|2|kupra2-server: ID is needed; try 'kupra2-server remove --help'
kupra2-server|remove --db x 0|2|kupra2-server: ID 0 is too small (at least 1); try 'kupra2-server remove --help'
kupra2-server|frob --db x|2|kupra2-server: unknown command 'frob'; try 'kupra2-server --help'
kupra2-server||2|kupra2-server: a command is needed; try 'kupra2-server --help'
kupra2-soak|--games 0|2|kupra2-soak: --games 0 is too small (at least 1); try 'kupra2-soak --help'
kupra2-soak|--seed|2|kupra2-soak: --seed wants a value; try 'kupra2-soak --help'
kupra2-keysearch|11|2|kupra2-keysearch: ROUNDS 11 is too large (at most 10); try 'kupra2-keysearch --help'
kupra2-shotcmp|a b --at 1 2 3|2|kupra2-shotcmp: --at wants 4 values; try 'kupra2-shotcmp --help'
kupra2-shotcmp|a b --at 1 2 3 4|2|kupra2-shotcmp: --at requires --within; try 'kupra2-shotcmp --help'
kupra2-shotcmp|a|2|kupra2-shotcmp: PICTURE is needed; try 'kupra2-shotcmp --help'
kupra2-fontgen|a b|2|kupra2-fontgen: OUT is needed; try 'kupra2-fontgen --help'
kupra2-sjisgen|a b|2|kupra2-sjisgen: unexpected argument 'b'; try 'kupra2-sjisgen --help'
kupra2-icongen|dir 4|2|kupra2-icongen: SIZE 4 is too small (at least 8); try 'kupra2-icongen --help'
kupra2-show|board move 6|2|kupra2-show: COLUMN 6 is too large (at most 5); try 'kupra2-show move --help'
kupra2-probe|noise|2|kupra2-probe: unknown command 'noise'; try 'kupra2-probe --help'
CASES

[ "$bad" = 0 ] && echo "every command line answers as it should"
exit "$bad"
