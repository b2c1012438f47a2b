#!/usr/bin/env bash
# The folders under src/ are the layers, and an include may only point to
# its own folder or to a layer below:
#   platform, host | core | play, scene | front | game | verify | world
# and cli, the programs' command lines, on platform alone (the hosts sit
# beside the machine they serve, play may use the scene's pictures; the
# verifier plays logs on the game and the replay layers, and the world
# table's server stands on the verifier, the headless host and cli), and
# within host/ its own folders, as the table below says. Prints every
# include that runs up or across, and fails on one.
set -euo pipefail
src="${1:?usage: layers_test.sh SRC_DIR}"

allowed() {
    case "$1" in
        platform) echo "platform" ;;
        cli) echo "platform cli" ;;
        host) echo "platform host" ;;
        core) echo "platform core" ;;
        scene) echo "platform core scene" ;;
        play) echo "platform core scene play" ;;
        front) echo "platform core scene play front" ;;
        game) echo "platform core scene play front game" ;;
        verify) echo "platform host core scene play front game verify" ;;
        world) echo "platform host core scene play front game verify world cli" ;;
    esac
}

layers="platform cli host core scene play front game verify world"
bad=0
for layer in $layers; do
    [ -d "$src/$layer" ] || { echo "missing layer folder: $layer"; bad=1; continue; }
    ok=" $(allowed "$layer") "
    while IFS= read -r hit; do
        file="${hit%%:*}"
        rest="${hit#*:}"
        line="${rest%%:*}"
        target="$(sed -E 's/.*#[[:space:]]*include[[:space:]]+"([a-z_]+)\/.*/\1/' <<<"$rest")"
        case " $layers " in *" $target "*) ;; *) continue ;; esac
        if [[ "$ok" != *" $target "* ]]; then
            echo "${file#"$src"/}:$line: $layer includes $target/"
            bad=1
        fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z_]+/' "$src/$layer" || true)
done
# Inside host/, its folders are layers too. host/'s own files (the sound
# generator, key scripts, PNG pictures...) are the floor every folder stands
# on; the kernel, the replay layers and the window's code (view, settings,
# overlay) each stand on that floor alone; a device (headless, sdl, web)
# stands on the kernel and never includes another device. A new folder
# here is a new host: it takes its line in this table.
host_allowed() {
    case "$1" in
        kernel) echo "kernel" ;;
        replay) echo "replay" ;;
        window) echo "window" ;;
        headless) echo "kernel headless" ;;
        sdl) echo "kernel window sdl" ;;
        web) echo "kernel web" ;;
        *) return 1 ;;
    esac
}
if [ -d "$src/host" ]; then
    for dir in "$src/host"/*/; do
        room="$(basename "$dir")"
        host_allowed "$room" >/dev/null || {
            echo "host/$room/: a folder of the host's that the layers do not know"
            bad=1
        }
    done
    while IFS= read -r hit; do
        file="${hit%%:*}"
        rest="${hit#*:}"
        line="${rest%%:*}"
        inside="${file#"$src"/host/}"
        room=""
        [[ "$inside" == */* ]] && room="${inside%%/*}"
        target="$(sed -E 's/.*#[[:space:]]*include[[:space:]]+"host\/([a-z_]+)\/.*/\1/' <<<"$rest")"
        [ "$target" = "$room" ] && continue
        ok=" $(host_allowed "$room" || true) "
        if [ -z "$room" ] || [[ "$ok" != *" $target "* ]]; then
            echo "${file#"$src"/}:$line: host/${room:+$room/} includes host/$target/"
            bad=1
        fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"host/[a-z_]+/' "$src/host" || true)
fi

if [ "$bad" -ne 0 ]; then
    echo "includes run up or across the layers"
    exit 1
fi
echo "every include points down"
