#!/usr/bin/env bash
# The man pages say what the programs' --help says: every option of the
# program and of each of its commands, each command, and every exit status
# appear in the page, and the page names no option or status the program
# does not have. The pages render with no warning from man.
# usage: man_pages_test.sh MAN_DIR PAGE=PROGRAM...   (PAGE: kupra2.6 and so on)
set -uo pipefail
man_dir="${1:?usage: man_pages_test.sh MAN_DIR PAGE=PROGRAM...}"
shift
bad=0
fail() {
    echo "FAIL: $*"
    bad=1
}

# The long options on a help's option lines ("  --name ..." or "  -h,--help").
help_options() { grep -oE '^  (-[a-zA-Z],)?--[a-z0-9-]+' | sed -E 's/^ +(-[a-zA-Z],)?//'; }
# The commands a help lists under "Commands:".
help_commands() { sed -n '/^Commands:$/,/^$/p' | grep -oE '^  [a-z][a-z0-9-]*' | tr -d ' '; }
# The statuses a help lists under "Exit status:".
help_statuses() { sed -n '/^Exit status:$/,/^$/p' | grep -oE '^  [0-9]+  ' | tr -d ' '; }

for pair in "$@"; do
    page="$man_dir/${pair%%=*}"
    program="${pair#*=}"
    name=$(basename "$page")
    [ -f "$page" ] || { fail "no man page $page"; continue; }

    helps=$("$program" --help) || fail "$program --help failed"
    commands=$(help_commands <<<"$helps")
    for c in $commands; do
        helps+=$'\n'$("$program" "$c" --help) || fail "$program $c --help failed"
    done
    options=$( (help_options <<<"$helps") | sort -u)
    statuses=$( (help_statuses <<<"$helps") | sort -u)

    # In roff every hyphen of an option is written \-.
    page_options=$(grep -oE '(\\-){2}[a-z0-9]([a-z0-9]|\\-)*' "$page" | tr -d '\\' | sort -u)
    page_statuses=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$page" | grep -oE '^\.B [0-9]+$' | cut -d' ' -f2 | sort -u)
    [ -n "$options" ] || fail "$name: the help lists no option"
    [ -n "$statuses" ] || fail "$name: the help lists no exit status"

    for o in $options; do grep -qxF -- "$o" <<<"$page_options" || fail "$name does not name $o, which --help lists"; done
    for o in $page_options; do grep -qxF -- "$o" <<<"$options" || fail "$name names $o, which no --help lists"; done
    for c in $commands; do
        grep -qE "^\.SS (\"|.*[ ,])?$c([ ,\"]|$)" "$page" || fail "$name has no section for the command $c"
    done
    for s in $statuses; do grep -qx "$s" <<<"$page_statuses" || fail "$name's EXIT STATUS does not list $s"; done
    for s in $page_statuses; do grep -qx "$s" <<<"$statuses" || fail "$name's EXIT STATUS lists $s, which no --help does"; done

    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 > /dev/null)
    [ -z "$warnings" ] || fail "$name renders with warnings: $warnings"
    echo "$name: $(wc -w <<<"$options") options, $(wc -w <<<"$commands") commands, statuses $(echo $statuses)"
done
[ "$bad" = 0 ] && echo "the man pages say what --help says"
exit "$bad"
