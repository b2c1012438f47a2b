#!/usr/bin/env bash
# The Debian package, installed into this machine with dpkg -i, tried and
# removed again with dpkg -r: its files and run-time dependencies, the
# installed sim tool playing a short script, the installed game answering
# --help. Run by test.sh as root; it leaves alone a kupra2 package that was
# installed before.
#   deb_test.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
work=$(mktemp -d)
installed=
cleanup() {
    [ -n "$installed" ] && dpkg -r kupra2 > /dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# --- what the package holds ------------------------------------------------
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsdl2-2.0-0 libpng16-16 libinih1 libstdc++6; do
    grep -q "\b$lib\b" <<< "$depends" || fail "the package does not depend on $lib: $depends"
done
files=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/bin/kupra2 ./usr/bin/kupra2-sim ./usr/libexec/kupra2/kupra2 ./usr/share/applications/kupra2.desktop \
    ./usr/share/icons/hicolor/{32x32,48x48,64x64,128x128,256x256}/apps/kupra2.png; do
    grep -qxF "$f" <<< "$files" || fail "the package lacks $f"
done

if dpkg-query -W -f='${Status}' kupra2 2> /dev/null | grep -q "install ok installed"; then
    echo "skipped installing: a kupra2 package is installed on this machine already"
    exit 0
fi

# --- installed, tried, removed ---------------------------------------------
installed=yes
dpkg -i "$deb" > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg -i"; }
[ -x /usr/bin/kupra2-sim ] && [ -x /usr/libexec/kupra2/kupra2 ] || fail "the programs are not in /usr"
mkdir -p "$work/dir"
printf 'enter\nwait 5\nright\nright\nenter\nwait 80\n' > "$work/keys"
out=$(/usr/bin/kupra2-sim play --dir "$work/dir" --keys "$work/keys" --png "$work/screen.png") ||
    fail "the installed kupra2-sim failed: $out"
[ "$(tail -n 1 <<< "$out")" = "end: script" ] || fail "the installed kupra2-sim ended: $out"
[ "$(od -An -v -tx1 -N8 "$work/screen.png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "no PNG of the screen"
HOME="$work/home" XDG_DATA_HOME="$work/data" /usr/bin/kupra2 --help | grep -q '^usage: kupra2' ||
    fail "the installed kupra2 --help"
dpkg -r kupra2 > "$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg -r"; }
installed=
[ ! -e /usr/bin/kupra2-sim ] && [ ! -e /usr/libexec/kupra2 ] || fail "dpkg -r left the programs behind"
echo "the package installs, plays a script with the installed kupra2-sim, and removes cleanly"
