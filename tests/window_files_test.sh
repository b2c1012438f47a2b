#!/usr/bin/env bash
# Every file the window touches, under a virtual X server of its own, as a
# table of cases:
#  refused   --record and --replay at what cannot be a log (a device node
#            made in the scratch folder, a named pipe, a folder, a missing
#            folder, /dev/zero, an empty file, a gigabyte, a log whose
#            table copy is missing, a pipe, /dev/zero or malformed): status 2 within
#            a second,
#            the file named, the node and the pipe untouched, no window.
#  warned    a named pipe, a folder and /dev/zero as KUPRA_2.DAT and as
#            settings.ini, and a config folder that is a file: a message
#            within a second of the start, the window up all the same.
#  written   what the window writes as it ends: through a symbolic link
#            given to --record (the link kept, its target written), copies
#            of a mode-600 table that are 600, a symlinked settings.ini
#            written through the link, a read-only one kept as it is with a
#            message, a 1 GB sparse table with the window under 64 MB and
#            no copy larger than the table's ten records.
#  killed    SIGKILL at each fsync of the window's last writes (strace):
#            the logs beside the table whole and replayable by the sim tool,
#            and after the next run no temporary or lock file left.
# Device nodes are made only when run as the administrator (the case is
# skipped otherwise, and says so). Skipped (status 77) when Xvfb or xdotool
# is not installed.
#
# usage: window_files_test.sh KUPRA2 KUPRA2_SIM
set -u

. "$(dirname "${BASH_SOURCE[0]}")/xvfb_common.sh"
require_tools Xvfb xdotool

game=$(realpath "$1")
sim=$(realpath "$2")
start_xvfb

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Ten records of the game's form.
table() {
    local k
    for ((k = 0; k < 10; k++)); do printf '%d,%d,"\x82\x60","2001-02-03"\r\n' $((9000 - 900 * k)) $k; done
}
# What a file is, to tell that it was left as it was.
identity() { stat -c '%F %i %a %s %Y' "$1" 2> /dev/null; }
# The folder's files but the game's output, each with its identity.
listing() {
    local f
    (cd "$1" && find . -mindepth 1 ! -name stdout ! -name stderr | sort | while read -r f; do echo "$f $(identity "$f")"; done)
}
peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2> /dev/null; }

# Runs the game in $1 with the rest as its arguments, as a player would
# start it; it must end by itself within a second or two.
run_refused() {
    local dir=$1
    shift
    local start end
    start=$(now_ms)
    (cd "$dir" && SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy timeout 10 "$game" "$@" > stdout 2> stderr)
    status=$?
    end=$(now_ms)
    elapsed=$((end - start))
}

# --- refused --------------------------------------------------------------------

# NAME, what the folder holds (a shell command run in it), the game's
# arguments, the message that must be on standard error.
refused_cases=(
    "record-device|mknod node c 1 3|--record node|kupra2: cannot record the games: node: is not a regular file (a device)"
    "record-pipe|mkfifo pipe|--record pipe|kupra2: cannot record the games: pipe: is not a regular file (a named pipe)"
    "record-folder|mkdir logs|--record logs|kupra2: cannot record the games: logs: is a directory"
    "record-missing-folder|true|--record no/such/game.keys|kupra2: cannot record the games: no/such/game.keys: cannot be written: its folder no/such does not exist"
    "record-read-only|echo x > game.keys; chmod 444 game.keys|--record game.keys|kupra2: cannot record the games: game.keys: is read-only"
    "replay-pipe|mkfifo game.keys|--replay game.keys|kupra2: game.keys: is not a regular file (a named pipe)"
    "replay-zero|ln -s /dev/zero game.keys|--replay game.keys|kupra2: game.keys: is not a regular file (a device)"
    "replay-folder|mkdir game.keys|--replay game.keys|kupra2: game.keys: is a directory"
    "replay-missing|true|--replay game.keys|kupra2: game.keys: cannot open for reading: No such file or directory"
    "replay-gigabyte|truncate -s 1G game.keys|--replay game.keys|kupra2: game.keys: is larger than 4 MiB"
    "replay-empty|: > game.keys|--replay game.keys|kupra2: game.keys: holds no key polls"
    "replay-table-pipe|printf 'enter\\nwait 5\\n' > game.keys; mkfifo game.KUPRA_2.DAT|--replay game.keys|kupra2: game.KUPRA_2.DAT: is not a regular file (a named pipe)"
    "replay-table-missing|printf '# table: beside this file\\nenter\\nwait 5\\n' > game.keys|--replay game.keys|kupra2: game.KUPRA_2.DAT: is missing, and game.keys starts from it"
    "replay-table-malformed|printf 'enter\\nwait 5\\n' > game.keys; printf 'x,1\\r\\n' > game.KUPRA_2.DAT|--replay game.keys|kupra2: game.KUPRA_2.DAT: field 1 is not a number"
    "replay-table-zero|printf 'enter\\nwait 5\\n' > game.keys; ln -s /dev/zero game.KUPRA_2.DAT|--replay game.keys|kupra2: game.KUPRA_2.DAT: is not a regular file (a device)"
)
for c in "${refused_cases[@]}"; do
    IFS='|' read -r name setup args message <<< "$c"
    dir=$work/$name
    mkdir -p "$dir"
    if [[ $setup == mknod* ]] && [ "$(id -u)" -ne 0 ]; then
        echo "skipped $name: a device node is made only when the test runs as the administrator"
        continue
    fi
    (cd "$dir" && eval "$setup") || fail "$name: cannot set up: $setup"
    before=$(listing "$dir")
    # shellcheck disable=SC2086
    run_refused "$dir" $args
    after=$(listing "$dir")
    [ "$status" -eq 2 ] || fail "$name: status $status, not 2: $(cat "$dir/stderr")"
    grep -qxF "$message" "$dir/stderr" || fail "$name: standard error holds $(cat "$dir/stderr"), not: $message"
    [ "$elapsed" -lt 1500 ] || fail "$name: took $elapsed ms"
    [ "$before" = "$after" ] || fail "$name: the folder changed: $before / $after"
    echo "refused $name in $elapsed ms: $message"
done

# --- warned ---------------------------------------------------------------------

# NAME, a shell command run in the game's folder (the config folder is
# config/ beside it), the message that must come within a second.
warned_cases=(
    "table-pipe|mkfifo KUPRA_2.DAT|kupra2: KUPRA_2.DAT: is not a regular file (a named pipe)"
    "table-folder|mkdir KUPRA_2.DAT|kupra2: KUPRA_2.DAT: is a directory"
    "table-zero|ln -s /dev/zero KUPRA_2.DAT|kupra2: KUPRA_2.DAT: is not a regular file (a device)"
    "settings-pipe|mkdir -p config/kupra2; mkfifo config/kupra2/settings.ini|kupra2: cannot read the settings in CONFIG/kupra2/settings.ini (is not a regular file (a named pipe)); using the defaults"
    "settings-folder|mkdir -p config/kupra2/settings.ini|kupra2: cannot read the settings in CONFIG/kupra2/settings.ini (is a directory); using the defaults"
    "settings-zero|mkdir -p config/kupra2; ln -s /dev/zero config/kupra2/settings.ini|kupra2: cannot read the settings in CONFIG/kupra2/settings.ini (is not a regular file (a device)); using the defaults"
    "config-folder-a-file|mkdir config; echo x > config/kupra2|kupra2: cannot keep the settings in CONFIG/kupra2/settings.ini: CONFIG/kupra2 is not a folder; using the defaults"
)
for c in "${warned_cases[@]}"; do
    IFS='|' read -r name setup message <<< "$c"
    dir=$work/$name
    mkdir -p "$dir"
    (cd "$dir" && eval "$setup") || fail "$name: cannot set up: $setup"
    message=${message//CONFIG/$dir/config}
    start=$(now_ms)
    XDG_CONFIG_HOME=$dir/config start_game "$dir"
    for ((i = 0; i < 20; i++)); do
        grep -qxF "$message" "$dir/stderr" && break
        sleep 0.05
    done
    end=$(now_ms)
    grep -qxF "$message" "$dir/stderr" || fail "$name: standard error holds $(cat "$dir/stderr"), not: $message"
    kill -TERM "$game_pid"
    wait_for_end 6
    [ "$status" -eq 0 ] || fail "$name: the quit ended the game with status $status"
    echo "warned $name, the window up in $((end - start)) ms: $message"
done

# --- written --------------------------------------------------------------------

# The game in $1 with the rest as its arguments: Enter takes a game out of
# the title, and the quit key ends it midway (its log is kept as it stands).
play_and_quit() {
    local dir=$1
    shift
    start_game "$dir" "$@"
    xdotool windowfocus --sync "$wid" 2> /dev/null
    # The title takes keys once it is drawn; the game then leaves it.
    sleep 1.5
    xdotool key Return
    sleep 2
    kill -TERM "$game_pid"
    wait_for_end 6
    [ "$status" -eq 0 ] || fail "$(basename "$dir"): the quit ended the game with status $status"
}
# The table a log plays from: held in it, or (the older form) beside it.
table_of_log() {
    local held
    held=$(sed -n 's/^#: table //p' "$1" | tail -n 1)
    if [ -n "$held" ]; then
        [ "$held" = none ] || base64 -d <<< "$held"
    else
        cat "${1%.keys}.KUPRA_2.DAT"
    fi
}

# --record through a symbolic link: the link stays, its target is the log.
dir=$work/record-link
mkdir -p "$dir/logs"
: > "$dir/logs/kept.keys"
ln -s logs/kept.keys "$dir/link.keys"
play_and_quit "$dir" --record link.keys
[ -L "$dir/link.keys" ] || fail "record-link: the link was replaced"
cmp -s "$dir/logs/kept.keys" "$dir/last-game.keys" || fail "record-link: the link's target is not the log"
echo "written record-link: the link kept, its target the log ($(wc -c < "$dir/logs/kept.keys") bytes)"

# A mode-600 table: every file that holds a copy of it is 600 too.
dir=$work/private
mkdir -p "$dir"
table > "$dir/KUPRA_2.DAT"
chmod 600 "$dir/KUPRA_2.DAT"
play_and_quit "$dir" --record own.keys
copies=$(cd "$dir" && find . -type f \( -name '*.keys' -o -name '*.KUPRA_2.DAT' \) | sort)
[ -n "$copies" ] || fail "private: no log written: $(ls -R "$dir")"
for copy in $copies; do
    [ "$(stat -c %a "$dir/$copy")" = 600 ] || fail "private: $copy is $(stat -c %a "$dir/$copy")"
done
cmp -s <(table) <(table_of_log "$dir/last-game.keys") || fail "private: the log's table is not the table"
echo "written private: the files holding the table are 600: $(echo $copies)"

# settings.ini through a link, and a read-only one: F8 changes the sound.
dir=$work/settings-link
mkdir -p "$dir/config/kupra2" "$dir/dotfiles"
printf '[sound]\nvolume = 70\n' > "$dir/dotfiles/kupra2.ini"
ln -s ../../dotfiles/kupra2.ini "$dir/config/kupra2/settings.ini"
XDG_CONFIG_HOME=$dir/config start_game "$dir"
xdotool windowfocus --sync "$wid" 2> /dev/null
xdotool key F8
for ((i = 0; i < 40; i++)); do
    grep -qx 'mute = yes' "$dir/dotfiles/kupra2.ini" && break
    sleep 0.05
done
kill -TERM "$game_pid"
wait_for_end 6
[ -L "$dir/config/kupra2/settings.ini" ] || fail "settings-link: the link was replaced"
grep -qx 'mute = yes' "$dir/dotfiles/kupra2.ini" || fail "settings-link: F8 not written: $(cat "$dir/dotfiles/kupra2.ini")"
grep -qx 'volume = 70' "$dir/dotfiles/kupra2.ini" || fail "settings-link: the volume was lost"
echo "written settings-link: the link kept, its target muted, the volume kept"

dir=$work/settings-read-only
mkdir -p "$dir/config/kupra2"
printf '[sound]\nvolume = 70\n' > "$dir/config/kupra2/settings.ini"
chmod 444 "$dir/config/kupra2/settings.ini"
before=$(identity "$dir/config/kupra2/settings.ini")
XDG_CONFIG_HOME=$dir/config start_game "$dir"
xdotool windowfocus --sync "$wid" 2> /dev/null
xdotool key F8
message="kupra2: cannot keep the settings: $dir/config/kupra2/settings.ini: is read-only"
for ((i = 0; i < 40; i++)); do
    grep -qxF "$message" "$dir/stderr" && break
    sleep 0.05
done
kill -TERM "$game_pid"
wait_for_end 6
grep -qxF "$message" "$dir/stderr" || fail "settings-read-only: standard error holds $(cat "$dir/stderr")"
[ "$(identity "$dir/config/kupra2/settings.ini")" = "$before" ] || fail "settings-read-only: the file was touched"
[ "$(ls -A "$dir/config/kupra2")" = settings.ini ] || fail "settings-read-only: left $(ls -A "$dir/config/kupra2")"
echo "written settings-read-only: kept as it was, with: $message"

# A 1 GB sparse table (the game reads its forty fields and no more).
dir=$work/gigabyte
mkdir -p "$dir"
table > "$dir/KUPRA_2.DAT"
truncate -s 1G "$dir/KUPRA_2.DAT"
start_game "$dir"
xdotool windowfocus --sync "$wid" 2> /dev/null
sleep 1.5
xdotool key Return
sleep 2
kb=$(peak_kb "$game_pid")
kill -TERM "$game_pid"
wait_for_end 6
[ "$status" -eq 0 ] || fail "gigabyte: the quit ended the game with status $status"
[ -n "$kb" ] && [ "$kb" -lt 65536 ] || fail "gigabyte: the window's peak resident memory is $kb kB"
cmp -s <(table) <(table_of_log "$dir/last-game.keys") || fail "gigabyte: the log's table is not the ten records"
largest=$(find "$dir" -mindepth 1 ! -name KUPRA_2.DAT -type f -printf '%s\n' | sort -n | tail -n 1)
[ "$largest" -lt 8192 ] || fail "gigabyte: a file of $largest bytes written: $(ls -lR "$dir")"
echo "written gigabyte: peak resident $((kb / 1024)) MB, the log's table the ten records, the largest file written $largest bytes"

# --- killed ---------------------------------------------------------------------

if command -v strace > /dev/null 2>&1 && strace -qq -o /dev/null true 2> /dev/null; then
    # A run under strace that takes a game out of the title and quits it;
    # the rest are strace's arguments.
    traced_run() {
        local dir=$1
        shift
        (cd "$dir" && SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy exec strace -f -qq "$@" "$game" > stdout 2> stderr) &
        game_pid=$!
        wid=$(timeout 8 xdotool search --sync --name '^kupra2$' 2> /dev/null | head -n 1)
        [ -n "$wid" ] || fail "killed: the window did not come up"
        xdotool windowfocus --sync "$wid" 2> /dev/null
        sleep 1.5
        xdotool key Return
        sleep 2
        kill -TERM "$(pgrep -P "$game_pid")"
        wait_for_end 6
    }
    # What stands in the folder but the game's own files and output.
    leftovers() {
        (cd "$1" && find . -mindepth 1 \( -name '*.tmp' -o -name '*.lock' -o -name '*.??????' \) -printf '%P ')
    }
    dir=$work/killed
    mkdir -p "$dir" "$work/count"
    table > "$dir/KUPRA_2.DAT"
    table > "$work/count/KUPRA_2.DAT"
    play_and_quit "$dir"
    # The fsyncs of a run's end, counted.
    traced_run "$work/count" -e trace=fsync -o "$work/fsyncs"
    syncs=$(grep -c 'fsync(' "$work/fsyncs")
    [ "$syncs" -ge 2 ] || fail "killed: only $syncs fsyncs at the end: $(cat "$work/fsyncs")"
    for ((n = 1; n <= syncs; n++)); do
        traced_run "$dir" -o /dev/null -e trace=fsync -e inject=fsync:signal=KILL:when=$n 2> /dev/null
        # Whatever the kill cut short, the last log is whole and replays.
        mkdir -p "$work/replay-$n"
        cp "$dir/KUPRA_2.DAT" "$work/replay-$n/"
        "$sim" play --dir "$work/replay-$n" --keys "$dir/last-game.keys" > "$work/replay-$n/out" 2>&1 ||
            fail "killed at fsync $n: the log does not replay: $(cat "$work/replay-$n/out")"
        cmp -s <(table) <(table_of_log "$dir/last-game.keys") || fail "killed at fsync $n: the log's table is not the table"
        left=$(leftovers "$dir")
        echo "killed at fsync $n of $syncs: the log replays; left: ${left:-nothing}"
    done
    # The next run's writes take the one temporary name and the lock over.
    play_and_quit "$dir"
    left=$(leftovers "$dir")
    [ -z "$left" ] || fail "killed: after the next run still left: $left"
    echo "killed: after the next run nothing is left beside the files"
else
    echo "skipped killed: strace is not installed or may not trace here"
fi
