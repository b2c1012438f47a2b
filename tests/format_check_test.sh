#!/usr/bin/env bash
# The format check itself: a file in the house style passes, and each kind
# of unformatted file fails it, named in the report: C++ against
# clang-format, JavaScript against Prettier and ESLint.
set -euo pipefail
check="${1:?usage: format_check_test.sh FORMAT_CHECK}"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

cat >"$dir/good.cpp" <<'CPP'
#include "platform/keys.h"

namespace kupra2 {

class Counter {
public:
    int next() { return ++n_; }

private:
    int n_ = 0;
};

int sum(const int* v, int n) {
    int s = 0;
    for (int i = 0; i < n; ++i) s += v[i];
    if (s < 0) return 0;
    switch (n) {
        case 0: return -1;
        default: break;
    }
    return s;
}

}  // namespace kupra2
CPP

# Each bad fixture is the good one with one fault.
bad() {
    local name=$1 sed_expr=$2
    sed -e "$sed_expr" "$dir/good.cpp" >"$dir/$name.cpp"
    cmp -s "$dir/good.cpp" "$dir/$name.cpp" && { echo "fixture $name is not changed"; exit 1; }
    return 0
}
bad two_spaces 's/^    int s = 0;/  int s = 0;/'
bad tab 's/^    int s = 0;/\tint s = 0;/'
bad brace_on_own_line 's/^int sum(const int\* v, int n) {/int sum(const int* v, int n)\n{/'
bad pointer_right 's/const int\* v/const int *v/'
bad trailing_blank 's/^    return s;/    return s;   /'
bad long_line 's/^    return s;/    return s + 1111111111 + 2222222222 + 3333333333 + 4444444444 + 5555555555 + 6666666666 + 7777777777 + 8888888888 + 9999999999;/'
bad includes_unsorted 's/^#include "platform\/keys.h"/#include "platform\/sjis.h"\n#include "platform\/keys.h"/'

# A script in the house style, and each fault Prettier or ESLint finds.
cat >"$dir/good.mjs" <<'JS'
// Counts the lines of a file.
import fs from 'node:fs';

export function count(name) {
  const text = fs.readFileSync(name, 'utf8');
  let lines = 0;
  for (const ch of text) if (ch === '\n') lines++;
  return { name, lines };
}
JS
bad_js() {
    local name=$1 sed_expr=$2
    sed -e "$sed_expr" "$dir/good.mjs" >"$dir/$name.mjs"
    cmp -s "$dir/good.mjs" "$dir/$name.mjs" && { echo "fixture $name is not changed"; exit 1; }
    return 0
}
bad_js double_quotes "s/'utf8'/\"utf8\"/"
bad_js four_spaces 's/^  let lines = 0;/    let lines = 0;/'
bad_js no_semicolon 's/^  let lines = 0;/  let lines = 0/'
bad_js long_line 's/^  return { name, lines };/  return { name, lines, a: 1111111111, b: 2222222222, c: 3333333333, d: 4444444444, e: 5555555555, f: 6666666666, g: 7777777777 };/'
bad_js unused_variable 's/^  let lines = 0;/  let lines = 0;\n  const unused = 1;/'
bad_js undefined_name 's/^  return { name, lines };/  return { name, lines: lines + missing };/'
bad_js reassigned_const 's/^  return { name, lines };/  text = null;\n  return { name, lines };/'
bad_js does_not_parse 's/^  return { name, lines };/  return { name, lines ;/'

fail=0
expect() {
    local want=$1
    shift
    local out rc=0
    out="$("$check" "$@" 2>&1)" || rc=$?
    if [ "$rc" -ne "$want" ]; then
        echo "format-check $* ended with $rc, not $want:"
        echo "$out"
        fail=1
    fi
    for f in "$@"; do
        case "$f" in *good.cpp | *good.mjs) continue ;; esac
        grep -qF -- "--- $f " <<<"$out" || { echo "the report does not name $f:"; echo "$out"; fail=1; }
    done
    case "$out" in *"--- $dir/good."*) echo "the report names a good file:"; echo "$out"; fail=1 ;; esac
}

expect 0 "$dir/good.cpp"
for f in "$dir"/*.cpp; do
    [ "$f" = "$dir/good.cpp" ] || expect 1 "$f"
done
expect 0 "$dir/good.mjs"
for f in "$dir"/*.mjs; do
    [ "$f" = "$dir/good.mjs" ] || expect 1 "$f"
done
# One bad file among good ones fails the whole check, of either language.
expect 1 "$dir/good.cpp" "$dir/tab.cpp" "$dir/good.cpp"
expect 1 "$dir/good.cpp" "$dir/good.mjs" "$dir/undefined_name.mjs"
expect 0 "$dir/good.cpp" "$dir/good.mjs"
# A file that is not there is an error of its own, not a pass.
rc=0
"$check" "$dir/missing.cpp" >/dev/null 2>&1 || rc=$?
[ "$rc" -eq 2 ] || { echo "a missing file ended with $rc, not 2"; fail=1; }

[ "$fail" -eq 0 ] && echo "the format check passes the house style and fails each fault"
exit "$fail"
