#!/usr/bin/env bash
# Problems a player must know about are said in the window, not only on
# standard error (which a player started from the desktop never sees): the
# game started with a settings file with three lines it does not understand
# and no sound device names the three lines and says it plays silent, on
# standard error in two lines of its own (none of the sound library's) and
# over the picture, along its bottom edge, then the picture alone once the
# message has gone.
# Skipped (status 77) when Xvfb, xdotool or xwd is not installed.
#
# usage: window_messages_test.sh KUPRA2 KUPRA2_SIM KUPRA2_SHOTCMP
set -u

. "$(dirname "${BASH_SOURCE[0]}")/xvfb_common.sh"
require_tools Xvfb xdotool xwd

take_programs "$@"

sim_playing_screen
start_xvfb

mkdir -p "$XDG_CONFIG_HOME/kupra2"
printf '[window]\nscale = huge\nview = wide\n[sound]\nvolume\n' > "$XDG_CONFIG_HOME/kupra2/settings.ini"
# No sound device: ALSA's, with a device of a name it has not got.
mkdir -p "$work/run"
(cd "$work/run" && SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=alsa AUDIODEV=kupra2-no-such-device exec "$game" > stdout 2> stderr) &
game_pid=$!
wid=$(timeout 8 xdotool search --sync --name '^kupra2$' 2> /dev/null | head -n 1)
[ -n "$wid" ] || fail "the window did not come up"
xdotool windowfocus --sync "$wid" 2> /dev/null
xdotool key Return

sleep 0.5
diff "$work/run/stderr" - <<EOF ||
kupra2: the settings in $XDG_CONFIG_HOME/kupra2/settings.ini: lines 2 (window.scale = huge), 3 (window.view = wide) and 5 are not understood; those settings keep their defaults
kupra2: no sound device: playing silent
EOF
    fail "standard error does not say the three lines and the missing sound, and those alone"
# The playing screen at 2x, differing from the sim's picture only where the
# message is drawn: the last rows.
shown=
for ((i = 0; i < 20; i++)); do
    if xwd -root -silent > "$work/shot.xwd" 2> /dev/null &&
        "$shotcmp" "$work/shot.xwd" "$work/playing.png" > "$work/compare" 2>&1; then
        break
    fi
    if grep -q "^different: scale 2 " "$work/compare"; then
        shown=yes
        break
    fi
    sleep 0.25
done
[ -n "$shown" ] || fail "no message over the playing screen: $(cat "$work/compare")"
echo "with the warning: $(cat "$work/compare")"
# The message is all that differs: the picture's last rows, where it is drawn.
read -r first last <<< "$(sed -n 's/.*, in rows \([0-9]*\) to \([0-9]*\)$/\1 \2/p' "$work/compare")"
[ -n "$first" ] && [ "$first" -ge 330 ] && [ "$last" -le 392 ] ||
    fail "the picture differs elsewhere than along its bottom edge: $(cat "$work/compare")"

# The message goes after its time; the picture is the sim's again.
tries=60 wait_for_shot "$work/playing.png" && grep -q "^same: scale 2 " "$work/compare" ||
    fail "the message did not go: $(cat "$work/compare")"
echo "after the message: $(cat "$work/compare")"

kill -TERM "$game_pid"
wait_for_end 6
[ "$status" -eq 0 ] || fail "SIGTERM ended the game with status $status"
