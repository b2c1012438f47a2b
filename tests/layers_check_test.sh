#!/usr/bin/env bash
# The layers' check itself: a small tree whose includes all point down
# passes, and the same tree with one include planted that runs up or across
# fails, naming that file.
set -euo pipefail
check="${1:?usage: layers_check_test.sh LAYERS_TEST}"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

# The good tree: every folder, each file including what it may.
good="$dir/good"
put() {
    mkdir -p "$(dirname "$good/$1")"
    printf '%s\n' "${@:2}" >>"$good/$1"
}
put platform/host.h '#pragma once' '#include <string>'
put host/synth.h '#include "platform/host.h"'
put host/kernel/host_kernel.h '#include "host/synth.h"' '#include "host/kernel/device.h"'
put host/kernel/device.h '#include "platform/host.h"'
put host/replay/player.h '#include "host/synth.h"' '#include "host/replay/game_log.h"'
put host/replay/game_log.h '#include "platform/host.h"'
put host/window/view.h '#include "host/synth.h"'
put host/headless/headless_host.h '#include "host/kernel/device.h"'
put host/sdl/sdl_host.h '#include "host/kernel/host_kernel.h"' '#include "host/window/view.h"' '#include "host/sdl/sdl_device.h"'
put host/sdl/sdl_device.h '#include "host/kernel/device.h"'
put host/web/web_host.h '#include "host/kernel/host_kernel.h"'
put core/rules.h '#include "platform/host.h"'
put scene/picture.h '#include "core/rules.h"'
put play/drop.h '#include "scene/picture.h"'
put front/title.h '#include "play/drop.h"'
put game/driver.h '#include "front/title.h"'
put cli/command_line.h '#include "platform/host.h"'
put verify/check.h '#include "game/driver.h"' '#include "host/replay/player.h"'
put world/server.h '#include "verify/check.h"' '#include "cli/command_line.h"' '#include "host/headless/headless_host.h"'

fail=0
out="$(bash "$check" "$good" 2>&1)" || { echo "the good tree fails:"; echo "$out"; fail=1; }

# Each case: the file an include is planted in, the include.
while read -r file include; do
    [ -n "$file" ] || continue
    tree="$dir/case"
    rm -rf "$tree"
    cp -r "$good" "$tree"
    mkdir -p "$(dirname "$tree/$file")"
    printf '#include "%s"\n' "$include" >>"$tree/$file"
    rc=0
    out="$(bash "$check" "$tree" 2>&1)" || rc=$?
    if [ "$rc" -eq 0 ]; then
        echo "passed with $file including $include"
        fail=1
    elif ! grep -qF "$file:" <<<"$out"; then
        echo "$file including $include failed without naming it:"
        echo "$out"
        fail=1
    fi
done <<'CASES'
core/rules.h                   scene/picture.h
core/rules.h                   host/synth.h
platform/host.h                core/rules.h
host/synth.h                   game/driver.h
cli/command_line.h             host/synth.h
game/driver.h                  verify/check.h
verify/check.h                 world/server.h
host/synth.h                   host/kernel/device.h
host/kernel/host_kernel.h      host/sdl/sdl_device.h
host/kernel/device.h           host/web/web_host.h
host/kernel/device.h           host/headless/headless_host.h
host/kernel/host_kernel.h      host/replay/player.h
host/kernel/host_kernel.h      host/window/view.h
host/replay/player.h           host/kernel/device.h
host/window/view.h             host/kernel/host_kernel.h
host/headless/headless_host.h  host/sdl/sdl_device.h
host/sdl/sdl_device.h          host/web/web_host.h
host/web/web_host.h            host/headless/headless_host.h
host/web/web_host.h            host/window/view.h
host/console/console_host.h    host/kernel/device.h
CASES

[ "$fail" -eq 0 ] && echo "the layers' check passes a tree that points down and fails each include planted up or across"
exit "$fail"
