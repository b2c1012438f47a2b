#!/usr/bin/env bash
# Starts a service's program as systemd would start it from its unit file,
# on a machine where systemd does not run: read from the unit's [Service]
# section, its user and group (User=, Group=), its state directory under
# /var/lib made and given to that user (StateDirectory=,
# StateDirectoryMode=), its environment (EnvironmentFile=, Environment=),
# its working directory and umask, and the command line of ExecStart= with
# the variables put in as systemd does (${NAME} one word, $NAME a word each
# of its words). The program runs with no capability and no new privileges
# (NoNewPrivileges=, an empty CapabilityBoundingSet=), in place of this
# script. As root.
#   run_as_unit.sh UNIT-FILE
set -euo pipefail
unit=$1
fail() { echo "run_as_unit: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root"

# --- the unit's settings -------------------------------------------------
declare -A one=()  # the settings that take one value: the last one counts
env_files=()
env_lines=()
section=
while IFS= read -r line || [ -n "$line" ]; do
    line=${line#"${line%%[![:space:]]*}"}
    case $line in
        '' | '#'* | ';'*) continue ;;
        '['*']') section=$line; continue ;;
    esac
    [ "$section" = "[Service]" ] || continue
    key=${line%%=*}
    value=${line#*=}
    key=${key%"${key##*[![:space:]]}"}
    value=${value#"${value%%[![:space:]]*}"}
    case $key in
        EnvironmentFile) env_files+=("$value") ;;
        Environment) env_lines+=("$value") ;;
        *) one[$key]=$value ;;
    esac
done < "$unit"

user=${one[User]:-root}
group=${one[Group]:-$(id -gn "$user")}
getent passwd "$user" > /dev/null || fail "no user $user"
home=$(getent passwd "$user" | cut -d: -f6)
shell=$(getent passwd "$user" | cut -d: -f7)

# --- the environment -----------------------------------------------------
# As systemd gives it to a system service with a user: PATH, the user's
# names, home and shell; then the files', then Environment='s.
declare -A vars=([PATH]=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin [USER]=$user
    [LOGNAME]=$user [HOME]=$home [SHELL]=$shell)
# A value as an environment file writes it: bare (trailing blanks dropped),
# or in double quotes (backslash escapes) or single quotes (as it is).
unquote() {
    local v=$1
    v=${v%"${v##*[![:space:]]}"}
    if [[ $v == \"*\" ]]; then
        v=${v:1:${#v}-2}
        v=${v//\\\"/\"}
        v=${v//\\\\/\\}
    elif [[ $v == \'*\' ]]; then
        v=${v:1:${#v}-2}
    fi
    printf '%s' "$v"
}
for f in "${env_files[@]}"; do
    optional=
    [[ $f == -* ]] && { optional=yes; f=${f#-}; }
    if [ ! -f "$f" ]; then
        [ -n "$optional" ] && continue
        fail "the environment file $f is missing"
    fi
    while IFS= read -r line || [ -n "$line" ]; do
        line=${line#"${line%%[![:space:]]*}"}
        case $line in '' | '#'* | ';'*) continue ;; esac
        [[ $line == *=* ]] || fail "$f: not a setting: $line"
        name=${line%%=*}
        name=${name%"${name##*[![:space:]]}"}
        value=${line#*=}
        value=${value#"${value%%[![:space:]]*}"}
        vars[$name]=$(unquote "$value")
    done < "$f"
done
for l in "${env_lines[@]}"; do
    # Environment=A=1 "B=two words"
    eval "words=($l)"
    for w in "${words[@]}"; do vars[${w%%=*}]=${w#*=}; done
done

# --- the command line -----------------------------------------------------
[ -n "${one[ExecStart]:-}" ] || fail "$unit has no ExecStart"
read -r -a words <<< "${one[ExecStart]}"
argv=()
for w in "${words[@]}"; do
    if [[ $w =~ ^\$([A-Za-z_][A-Za-z0-9_]*)$ ]]; then
        read -r -a split <<< "${vars[${BASH_REMATCH[1]}]:-}"
        argv+=("${split[@]}")
        continue
    fi
    while [[ $w =~ \$\{([A-Za-z_][A-Za-z0-9_]*)\} ]]; do
        w=${w/"${BASH_REMATCH[0]}"/"${vars[${BASH_REMATCH[1]}]:-}"}
    done
    argv+=("$w")
done
# The executable's prefixes (-, @, :, +, !) say how systemd treats it; none
# of them is for this script.
argv[0]=${argv[0]##[-@:+!]}
[ -x "${argv[0]}" ] || fail "${argv[0]} is not executable"

# --- the directories --------------------------------------------------------
for d in ${one[StateDirectory]:-}; do
    mkdir -p "/var/lib/$d"
    chown "$user:$group" "/var/lib/$d"
    chmod "${one[StateDirectoryMode]:-0755}" "/var/lib/$d"
done
cd "${one[WorkingDirectory]:-/}"
umask "${one[UMask]:-0022}"

env_args=()
for name in "${!vars[@]}"; do env_args+=("$name=${vars[$name]}"); done
privileges=(--reuid="$user" --regid="$group" --init-groups)
[ "${one[NoNewPrivileges]:-no}" = yes ] && privileges+=(--no-new-privs)
if [ "${one[CapabilityBoundingSet]+set}" = set ] && [ -z "${one[CapabilityBoundingSet]}" ]; then
    privileges+=(--bounding-set=-all --inh-caps=-all)
fi
exec setpriv "${privileges[@]}" -- env -i "${env_args[@]}" "${argv[@]}"
