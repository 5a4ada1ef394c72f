# Sourced by the scripts that install, build, test or remove Morvel (after record.sh, with
# $clone set to the clone's physical path): who may run them on this clone, and the files at the
# clone's top that Morvel's scripts make, which its .gitignore names, a line each.
# Ownership is judged by the effective user: under sudo that is root, whose home is root's.

# The outputs at the clone's top that .gitignore names ("/name" or "/name/"), a line each.
clone_outputs() {
    local line name
    [ -r "$clone/.gitignore" ] || return 0
    while IFS= read -r line || [ -n "$line" ]; do
        [[ $line =~ ^/([^/*?[]+)/?$ ]] || continue
        name=${BASH_REMATCH[1]}
        [[ $name == . || $name == .. || $name == .git ]] || printf '%s\n' "$name"
    done < "$clone/.gitignore"
}

# Those outputs that exist and belong to the user numbered UID, a name each.
outputs_of() { # UID
    local name paths=()
    while IFS= read -r name; do
        [ ! -e "$clone/$name" ] && [ ! -L "$clone/$name" ] || paths+=("$clone/$name")
    done < <(clone_outputs)
    [ ${#paths[@]} -eq 0 ] || find "${paths[@]}" -maxdepth 0 -uid "$1" -printf '%f\n' 2>/dev/null || true
}

# The outputs of the user numbered UID as a text: "build/ and morvel-demo.wav".
outputs_text() { # UID
    local name names=() text i
    while IFS= read -r name; do
        [ -d "$clone/$name" ] && name+=/
        names+=("$name")
    done < <(outputs_of "$1")
    for i in "${!names[@]}"; do
        if [ "$i" -eq 0 ]; then text=${names[$i]}
        elif [ "$i" -eq $((${#names[@]} - 1)) ]; then text+=" and ${names[$i]}"
        else text+=", ${names[$i]}"; fi
    done
    printf '%s\n' "${text:-}"
}

# A file's owner by name, or by number where the system has no name for it.
owner_name() { # PATH
    local name
    name=$(stat -c %U "$1")
    [ "$name" != UNKNOWN ] || name="user $(stat -c %u "$1")"
    echo "$name"
}
# This user and group as chown takes them: "name:" (the user's own group), or the numbers.
chown_spec() {
    local name
    name=$(stat -c %U "/proc/$$")
    if [ "$name" != UNKNOWN ]; then echo "$name:"; else stat -c %u:%g "/proc/$$"; fi
}

# What undoes a set-up or a test run through sudo on another user's clone: it left root's
# outputs in the clone, and what it added in root's home and on the machine. Nothing where the
# clone is root's own.
way_back() {
    local outputs
    [ "$(stat -c %u "$clone")" != 0 ] || return 0
    outputs=$(outputs_text 0)
    [ -n "$outputs" ] || return 0
    printf '%s\n' "The clone holds root's $outputs, from a set-up or tests run through sudo: to remove what that run added and keep this clone, run: sudo bash $(printf %q "$clone/scripts/uninstall.sh")"
}

# Stops, with one line (and the way back where a run through sudo left root's outputs) and exit
# 1, unless this user owns the clone and the home (where it exists): under sudo, root would
# install into root's home and leave root's files in the user's clone. WHAT: "the set-up";
# RESULT: "nothing was installed".
require_clone_owner() { # WHAT RESULT
    local name
    if ! [ -O "$clone" ]; then
        name=$(owner_name "$clone")
        echo "This clone is $name's: run $1 as $name, without sudo (it uses sudo itself where it must); $2" >&2
        [ "$EUID" -ne 0 ] || way_back >&2
        exit 1
    fi
    require_home_owner "$@"
}
require_home_owner() { # WHAT RESULT
    local name
    if [ -e "$morvel_home" ] && ! [ -O "$morvel_home" ]; then
        name=$(owner_name "/proc/$$")
        echo "The home folder $morvel_home is not $name's: run $1 as $name, in $name's own login, without sudo; $2" >&2
        exit 1
    fi
}

# Stops, with the command that mends it, where the clone holds a file of another user's, which
# the build could not write over: root's outputs from a run through sudo, or others.
require_own_files() { # RESULT
    local foreign
    foreign=$(find "$clone" ! -user "$EUID" -print -quit 2>/dev/null || true)
    [ -n "$foreign" ] || return 0
    if [ -n "$(outputs_of 0)" ] && [ "$EUID" -ne 0 ]; then
        way_back >&2
        echo "then run this again; $1" >&2
    else
        echo "The clone holds $(owner_name "$foreign")'s $foreign: make the clone yours with: sudo chown -R $(chown_spec) $(printf %q "$clone"); $1" >&2
    fi
    exit 1
}
