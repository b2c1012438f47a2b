#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands where: the
# launcher, the game behind it, the sim tool, the desktop entry and the
# icons. Then runs the launcher as a player would, with HOME and
# XDG_DATA_HOME in scratch directories, and once more after moving the
# whole tree elsewhere.
#   install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

# --- what is installed ---------------------------------------------------
for f in bin/kupra2 bin/kupra2-sim libexec/kupra2/kupra2; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
    [ -x "$prefix/$f" ] || fail "$f is not executable"
done
head -n 1 "$prefix/bin/kupra2" | grep -qx '#!/bin/sh' || fail "bin/kupra2 is not the launcher script"

desktop=$prefix/share/applications/kupra2.desktop
[ -f "$desktop" ] || fail "the desktop entry is not installed"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
fi
for kv in '[Desktop Entry]' Type=Application Name=kupra2 Exec=kupra2 Icon=kupra2 Terminal=false \
    'Categories=Game;ArcadeGame;'; do
    grep -qxF "$kv" "$desktop" || fail "the desktop entry lacks $kv"
done
grep -q '^Comment=.' "$desktop" || fail "the desktop entry lacks a comment"

# A PNG's width, height, bit depth and colour type from its header.
png_header() { od -An -v -tu1 -j16 -N10 "$1" | awk '{for (i = 1; i <= NF; i++) b[n++] = $i}
    END {print b[0]*16777216 + b[1]*65536 + b[2]*256 + b[3], b[4]*16777216 + b[5]*65536 + b[6]*256 + b[7], b[8], b[9]}'; }
for size in 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/kupra2.png
    [ -f "$icon" ] || fail "the ${size}x${size} icon is not installed"
    [ "$(od -An -v -tx1 -N8 "$icon" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$icon is not a PNG"
    # Square, 8 bits a channel, colour type 6: RGBA.
    [ "$(png_header "$icon")" = "$size $size 8 6" ] || fail "$icon: $(png_header "$icon"), wanted $size $size 8 6"
done

# --- the launcher ----------------------------------------------------------
# Runs the installed launcher at $1 with the rest as arguments, HOME in the
# scratch directory and XDG_DATA_HOME as the caller sets it.
run_launcher() {
    local launcher=$1
    shift
    env HOME="$work/home" "$launcher" "$@"
}
mkdir -p "$work/home"

# The real game: --help prints its usage and exits 0, run from a directory
# made for it under XDG_DATA_HOME.
out=$(XDG_DATA_HOME="$work/xdg" run_launcher "$prefix/bin/kupra2" --help) || fail "kupra2 --help exits $?"
grep -q '^usage: kupra2' <<<"$out" || fail "kupra2 --help printed: $out"
[ -d "$work/xdg/kupra2" ] || fail "the launcher did not create XDG_DATA_HOME/kupra2"

# A file on its command line is the caller's, not the data directory's.
mkdir -p "$work/here"
err=$(cd "$work/here" && XDG_DATA_HOME="$work/xdg" run_launcher "$prefix/bin/kupra2" --replay none.keys 2>&1) &&
    fail "kupra2 --replay of a missing file exits 0"
grep -qF "$work/here/none.keys: " <<<"$err" || fail "kupra2 --replay looked elsewhere: $err"

out=$("$prefix/bin/kupra2-sim" --help) || fail "kupra2-sim --help exits $?"
grep -q 'usage' <<<"$out" || fail "kupra2-sim --help printed: $out"

# Where the game runs and what it is given: a stand-in for the game that
# reports its directory and its arguments, in a copy of the tree.
cp -a "$prefix" "$work/copy"
stand_in=$work/copy/libexec/kupra2/kupra2
printf '#!/bin/sh\npwd\nfor a in "$@"; do echo "[$a]"; done\n' >"$stand_in"

out=$(XDG_DATA_HOME="$work/xdg2" run_launcher "$work/copy/bin/kupra2" 'two words' '' -x)
want=$(printf '%s\n' "$work/xdg2/kupra2" '[two words]' '[]' '[-x]')
[ "$out" = "$want" ] || fail "with XDG_DATA_HOME set the game ran as: $out"

# Unset, empty and relative XDG_DATA_HOME all mean ~/.local/share.
for xdg in unset '' relative/dir; do
    rm -rf "$work/home/.local"
    if [ "$xdg" = unset ]; then
        out=$(env -u XDG_DATA_HOME HOME="$work/home" "$work/copy/bin/kupra2")
    else
        out=$(XDG_DATA_HOME="$xdg" run_launcher "$work/copy/bin/kupra2")
    fi
    [ "$out" = "$work/home/.local/share/kupra2" ] || fail "with XDG_DATA_HOME $xdg the game ran in: $out"
done

# Through a symbolic link, and after the tree has moved.
ln -s "$work/copy/bin/kupra2" "$work/link"
out=$(XDG_DATA_HOME="$work/xdg3" run_launcher "$work/link" a)
[ "$out" = "$(printf '%s\n' "$work/xdg3/kupra2" '[a]')" ] || fail "through a link the game ran as: $out"
mv "$work/copy" "$work/moved"
out=$(XDG_DATA_HOME="$work/xdg4" run_launcher "$work/moved/bin/kupra2" b)
[ "$out" = "$(printf '%s\n' "$work/xdg4/kupra2" '[b]')" ] || fail "after a move the game ran as: $out"

# The game hears where the launcher was started from, to find the files its
# command line names.
printf '#!/bin/sh\necho "$KUPRA2_CALLER_DIR"\n' >"$work/moved/libexec/kupra2/kupra2"
mkdir -p "$work/caller"
out=$(cd "$work/caller" && XDG_DATA_HOME="$work/xdg5" run_launcher "$work/moved/bin/kupra2")
[ "$out" = "$work/caller" ] || fail "the game was told it was started from: $out"

# A data directory that cannot be made: a clear message, no game.
touch "$work/blocker"
if err=$(XDG_DATA_HOME="$work/blocker" run_launcher "$work/moved/bin/kupra2" 2>&1 >/dev/null); then
    fail "the launcher started the game without its data directory"
fi
grep -q 'cannot create the data directory' <<<"$err" || fail "no clear message for a missing data directory: $err"

echo "install test passed"
