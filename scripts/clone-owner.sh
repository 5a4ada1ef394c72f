# Sourced by the scripts that install, build, test or remove Morvel (after record.sh, with
# $clone set to the clone's physical path): who may run them on this clone, and the files at the
# clone's top that Morvel's scripts make, which its .gitignore names, a line each.
# Ownership is judged by the effective user: under sudo that is root, whose home is root's.

# The outputs at the clone's top that .gitignore names ("/name" or "/name/"), into the array VAR.
clone_outputs() { # VAR
    local -n _ignored=$1
    local line name
    _ignored=()
    [ -r "$clone/.gitignore" ] || return 0
    while IFS= read -r line || [ -n "$line" ]; do
        [[ $line =~ ^/([^/*?[]+)/?$ ]] || continue
        name=${BASH_REMATCH[1]}
        [[ $name == . || $name == .. || $name == .git ]] || _ignored+=("$name")
    done < "$clone/.gitignore"
}

# Those outputs that exist and belong to the user numbered UID, into the array VAR.
outputs_of() { # VAR UID
    local -n _outputs=$1
    local _name _path _names=() _paths=()
    local -A _theirs=()
    _outputs=()
    clone_outputs _names
    # (The shell tells what is this user's; find, whose the rest is, links among them.)
    for _name in "${_names[@]}"; do
        _path=$clone/$_name
        if [ -L "$_path" ]; then _paths+=("$_path")
        elif [ -O "$_path" ]; then [ "$2" != "$EUID" ] || _theirs[$_name]=1
        elif [ -e "$_path" ] && [ "$2" != "$EUID" ]; then _paths+=("$_path"); fi
    done
    [ ${#_paths[@]} -eq 0 ] || while IFS= read -r _name; do _theirs[$_name]=1; done < <(exec find "${_paths[@]}" -maxdepth 0 -uid "$2" -printf '%f\n' 2>/dev/null)
    for _name in "${_names[@]}"; do [ -z "${_theirs[$_name]:-}" ] || _outputs+=("$_name"); done
}

# The outputs of the user numbered UID as a text, into VAR: "build/ and morvel-demo.wav".
outputs_text() { # VAR UID
    local names=()
    outputs_of names "$2"
    outputs_words "$1" "${names[@]}"
}
# Outputs NAME... as a text, into VAR.
outputs_words() { # VAR NAME...
    local -n _words=$1
    local _given=("${@:2}") _i
    _words=
    for _i in "${!_given[@]}"; do
        [ ! -d "$clone/${_given[_i]}" ] || _given[_i]+=/
        if [ "$_i" -eq 0 ]; then _words=${_given[_i]}
        elif [ "$_i" -eq $((${#_given[@]} - 1)) ]; then _words+=" and ${_given[_i]}"
        else _words+=", ${_given[_i]}"; fi
    done
}

# A file's owner by name, or by number where the system has no name for it.
owner_name() { # PATH
    local owner
    owner=$(exec stat -c '%u %U' "$1")
    if [ "${owner#* }" = UNKNOWN ]; then echo "user ${owner%% *}"; else echo "${owner#* }"; fi
}
# This user and group as chown takes them: "name:" (the user's own group), or the numbers.
chown_spec() {
    local owner
    owner=$(exec stat -c '%u:%g %U' "/proc/$$")
    if [ "${owner#* }" = UNKNOWN ]; then echo "${owner%% *}"; else echo "${owner#* }:"; fi
}

# What undoes a set-up or a test run through sudo on another user's clone, into VAR: it left
# root's outputs in the clone, and what it added in root's home and on the machine. Empty where
# the clone is root's own.
way_back() { # VAR
    local -n _back=$1
    local outputs owner=$EUID
    _back=
    # (Where the clone is not this user's, its owner is read.)
    [ -O "$clone" ] || owner=$(exec stat -c %u "$clone")
    [ "$owner" != 0 ] || return 0
    outputs_text outputs 0
    [ -n "$outputs" ] || return 0
    printf -v _back '%s%q' "The clone holds root's $outputs, from a set-up or tests run through sudo: to remove what that run added and keep this clone, run: sudo bash " "$clone/scripts/uninstall.sh"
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
        local back=
        [ "$EUID" -ne 0 ] || way_back back
        [ -z "$back" ] || echo "$back" >&2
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
    foreign=$(exec find "$clone" ! -user "$EUID" -print -quit 2>/dev/null) || true
    [ -n "$foreign" ] || return 0
    local roots=() back=
    outputs_of roots 0
    if [ ${#roots[@]} -gt 0 ] && [ "$EUID" -ne 0 ]; then
        way_back back
        echo "$back" >&2
        echo "then run this again; $1" >&2
    else
        echo "The clone holds $(owner_name "$foreign")'s $foreign: make the clone yours with: sudo chown -R $(chown_spec) $(printf %q "$clone"); $1" >&2
    fi
    exit 1
}
