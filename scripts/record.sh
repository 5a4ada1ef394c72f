# Sourced by the scripts that add to the machine or to the home folder, and by uninstall.sh:
# the record of what Morvel's scripts added that was not there before, kept in the home of the
# user who runs them (apt-get runs through sudo, the scripts themselves as that user). A line
# each:
#   package NAME   a package that an apt-get install of these scripts added, one they asked for
#   dependency NAME
#                  a package that apt brought in with those (marked as installed automatically)
#   manual NAME    a package they need that was there before them, marked as installed
#                  automatically: they marked it as installed by hand, so that apt's autoremove
#                  leaves it
#   download FILE  a package file that such an install downloaded into apt's cache (those of
#                  packages it upgraded too)
#   locale NAME    a locale they generated, as localedef lists it
#   folder PATH    a folder of the home (relative to it) that was missing when the set-up
#                  began, or when the record itself was first written
#   before [@TIME] NAMES
#                  the packages installed when the set-up's first install began (separated by
#                  blanks), after the time it began (seconds since 1970) where noted: what they
#                  recommend, they did without
morvel_home=${HOME%/}
morvel_record=$morvel_home/.local/share/morvel/installed
# The machine's note beside apt's own state, root's and for all to read: "user UID" for each
# user whose set-up relies on the machine's packages, and the package, dependency, download,
# manual, locale and before lines (as above) of a user who has since uninstalled while others
# relied on them, each after "from UID[@TIME] ", the record it came from (its user, and when its
# install began); lines handed over without it came before records were told apart. The last of
# those users' uninstall takes them over and removes the note.
# MORVEL_SYSTEM_ROOT stands for / (the tests').
morvel_machine_note=${MORVEL_SYSTEM_ROOT:-}/var/lib/morvel/installed

# Morvel's own files and folders in the home, removed whole by the uninstall.
morvel_home_files=(.vst3/Morvel.vst3 .vst/Morvel.so .lv2/Morvel.lv2 .local/bin/morvel
    .local/share/applications/morvel.desktop .local/share/icons/hicolor/256x256/apps/morvel.png
    .config/Morvel.settings Morvel)
# Caches in the home that Morvel's builds (ccache) and its app (through the desktop settings'
# tool, in a session with no runtime folder) make when they are missing.
morvel_home_caches=(.cache/ccache .cache/dconf)

# The installed packages, as keys of the associative array VAR; fails where dpkg-query does
# (what it listed kept).
installed_packages() { # VAR
    local -n _installed=$1
    local _out _state _name _code=0
    _out=$(exec dpkg-query -W -f='${db:Status-Status} ${Package}\n' 2>/dev/null) || _code=$?
    _installed=()
    while read -r _state _name _; do [ "$_state" != installed ] || [ -z "$_name" ] || _installed[$_name]=1; done <<<"$_out"
    return $_code
}

# Each PATH (relative to the home, its slashes single) and its parents below the home that do
# not exist, sorted bytewise, into the array VAR.
missing_folders() { # VAR PATH...
    local -n _missing=$1
    local _path
    local -A _seen=()
    _missing=()
    for _path in "${@:2}"; do
        while [ "$_path" != . ] && [ ! -e "$morvel_home/$_path" ]; do
            [ -n "${_seen[$_path]:-}" ] || { _seen[$_path]=1; _missing+=("$_path"); }
            # (dirname's answer.)
            if [[ $_path == */* ]]; then _path=${_path%/*}; else _path=.; fi
        done
    done
    sort_array "$1"
}
# Sorts the array named VAR bytewise, in place (the lists are short; test's > compares bytes,
# whatever the locale).
sort_array() { # VAR
    local -n _sorted=$1
    local _i _j _item
    for ((_i = 1; _i < ${#_sorted[@]}; _i++)); do
        _item=${_sorted[_i]}
        for ((_j = _i - 1; _j >= 0; _j--)); do [ "${_sorted[_j]}" \> "$_item" ] && _sorted[_j + 1]=${_sorted[_j]} || break; done
        _sorted[_j + 1]=$_item
    done
}

# Adds each LINE to the record once, after the folders that the record itself makes.
record() {
    local dir=${morvel_record%/*} line=
    local lines=()
    local -A held=()
    missing_folders lines "${dir#"$morvel_home"/}"
    [ -d "$dir" ] || mkdir -p "$dir"
    [ -e "$morvel_record" ] || : >> "$morvel_record"
    # (Read once; an empty line is a key after the x too.)
    while IFS= read -r line || [ -n "$line" ]; do held[x$line]=1; done < "$morvel_record"
    for line in "${lines[@]/#/folder }" "$@"; do
        [ -n "${held[x$line]:-}" ] || { printf '%s\n' "$line" >> "$morvel_record"; held[x$line]=1; }
    done
}

# Takes each LINE out of the record: what the uninstall has undone, or what is noted anew.
unrecord() { # LINE...
    [ -f "$morvel_record" ] || return 0
    local line lines=()
    local -A gone=()
    for line; do gone[x$line]=1; done
    while IFS= read -r line || [ -n "$line" ]; do [ -n "${gone[x$line]:-}" ] || lines+=("$line"); done < "$morvel_record"
    { [ ${#lines[@]} -eq 0 ] || printf '%s\n' "${lines[@]}"; } > "$morvel_record.new"
    mv "$morvel_record.new" "$morvel_record"
}

# The machine's note is changed as root (find_root first), under its lock (lock_machine_note).
# Its folder and the note get their modes each time, whatever the umask an earlier set-up made
# them under: the set-up and the uninstall of every user must read it.
note_machine() { # LINE...: each added once
    as_root bash -c 'note=$1; shift; [ -d "${note%/*}" ] || mkdir -p "${note%/*}" || exit 1
        : >> "$note" && chmod 755 "${note%/*}" && chmod 644 "$note" || exit 1
        declare -A had; while IFS= read -r line; do had[x$line]=1; done < "$note"
        for line; do [ -n "${had[x$line]:-}" ] || printf "%s\n" "$line" >> "$note" || exit 1; had[x$line]=1; done' _ "$morvel_machine_note" "$@"
}
# Takes the note's lock until the script ends (or unlock_machine_note): a lock on its folder, made
# as root where it is missing (note_dir_made). Set-ups note their user under it, and the uninstall
# reads the note again and changes the machine under it, so that neither misses the other. The
# lock is taken through a descriptor opened on the folder (flock opens /proc/self/fd/9), never
# its path: flock on a path that a run removed meanwhile would make a file there. A process of its own holds it (flock, with a
# program that ends once this script has), so that a run that waits can name this one; its number
# is note_lock. Where another holds it, it says who and waits, through RUNNER where given (the
# uninstall's, which answers signals at once). Where it fails, note_problem says why.
note_lock= note_locker= note_dir_made=false note_wait_hint= note_problem=
lock_machine_note() { # [RUNNER...]
    local dir=${morvel_machine_note%/*} said=false fd holder
    note_problem=
    while :; do
        clear_note_dir || return 1
        if ! [ -d "$dir" ] || ! [ -r "$dir" ] || ! [ -x "$dir" ]; then
            [ -e "$dir" ] || [ -L "$dir" ] || note_dir_made=true
            if ! find_root; then note_problem="that needs root or sudo"; return 1; fi
            if [ -d "$dir" ]; then as_root chmod 755 "$dir"; else as_root mkdir -p -m 755 "$dir"; fi 2>/dev/null && [ -r "$dir" ] && [ -x "$dir" ] \
                || { note_problem="$dir could not be made a folder for all to read"; return 1; }
        fi
        exec {fd}< <(cd / && exec flock -n /proc/self/fd/9 bash -c 'echo "$$"; exec tail --pid="$1" -s 0.2 -f /dev/null > /dev/null' _ $$ 2>/dev/null 9< "$dir")
        note_locker=$! note_lock=
        read -r -u "$fd" note_lock || true
        exec {fd}<&-
        # The last uninstall removes the folder: a lock on one removed or replaced meanwhile guards
        # nothing.
        if [ -n "$note_lock" ]; then
            [ "/proc/$note_lock/fd/9" -ef "$dir" ] && return 0
            unlock_machine_note
            continue
        fi
        unlock_machine_note
        [ -d "$dir" ] || continue
        if ! $said; then
            lock_holder holder "$dir"
            echo "waiting for another Morvel set-up or uninstall${holder:+ ($holder)}, which is changing $morvel_machine_note$note_wait_hint" >&2
            said=true
        fi
        # (The folder removed meanwhile: taken again from the start.)
        { exec 9< "$dir"; } 2>/dev/null || continue
        # (flock on the descriptor takes the lock for it, which closing it lets go.)
        "$@" flock 9 || { exec 9<&-; note_problem="the wait for its lock failed"; return 1; }
        exec 9<&-
    done
}
unlock_machine_note() {
    [ -z "$note_lock" ] || kill "$note_lock" 2>/dev/null || true
    [ -z "$note_locker" ] || wait "$note_locker" 2>/dev/null || true
    note_lock= note_locker=
}
# An empty file where the note's folder goes, which a run of an earlier version could leave, is
# removed, and said; anything else there but a folder is named in note_problem, and fails.
clear_note_dir() {
    local dir=${morvel_machine_note%/*}
    [ -e "$dir" ] && ! [ -d "$dir" ] || return 0
    if [ -f "$dir" ] && ! [ -L "$dir" ] && ! [ -s "$dir" ]; then
        if ! find_root; then note_problem="$dir is an empty file, where its folder goes; removing it needs root or sudo"; return 1; fi
        as_root bash -c '! [ -f "$1" ] || [ -L "$1" ] || [ -s "$1" ] || rm -f "$1"' _ "$dir" || true
        ! [ -f "$dir" ] || { note_problem="$dir is an empty file, where its folder goes, which could not be removed"; return 1; }
        echo "removed the empty file $dir, which an earlier Morvel set-up or uninstall left where the machine's note's folder goes" >&2
        return 0
    fi
    note_problem="$dir is no folder"
    return 1
}
# Who holds the lock on PATH... (the note's folder, dpkg's locks), as the kernel's table of locks
# tells, into VAR: "process PID, NAME" (and whose, where another user's); for the flock of
# lock_machine_note, the script that started it. Empty where no process that runs holds it.
lock_holder() { # VAR PATH...
    local -n holder_words=$1
    local ids pid id maj min ino key ppid= args=()
    holder_words=
    ids=$'\n'$(exec stat -L -c '%Hd:%Ld:%i' -- "${@:2}" 2>/dev/null)$'\n' || [ "$ids" != $'\n\n' ] || return 0
    # "N: FLOCK ADVISORY WRITE PID MAJ:MIN:INODE START END", the device's numbers in hex; "N: -> ..."
    # for a waiter.
    while read -r _ _ _ _ pid id _; do
        [[ $pid =~ ^[0-9]+$ ]] && IFS=: read -r maj min ino <<<"$id" && [[ $maj$min =~ ^[0-9a-f]+$ ]] || continue
        [[ $ids == *$'\n'"$((16#$maj)):$((16#$min)):$ino"$'\n'* ]] && [ -e "/proc/$pid" ] || continue
        mapfile -d '' args < "/proc/$pid/cmdline" 2>/dev/null || true
        if [[ "${args[*]}" == flock*" tail --pid="* ]]; then
            while IFS=$'\t' read -r key ppid; do [ "$key" != PPid: ] || break; done < "/proc/$pid/status" 2>/dev/null || true
            [ "$key" = PPid: ] || ppid=$pid
            mapfile -d '' args < "/proc/$ppid/cmdline" 2>/dev/null || true
            process_words holder_words "$ppid" "${args[*]}"
        else
            process_words holder_words "$pid"
        fi
        return 0
    done < /proc/locks
}
# "process PID, NAME" (its command's name, or WHAT), and whose where another user's, into VAR.
process_words() { # VAR PID [WHAT]
    local -n _process=$1
    local what=${3:-} owner
    [ -n "$what" ] || read -r what < "/proc/$2/comm" 2>/dev/null || what=unknown
    _process="process $2, ${what% }"
    owner=$(exec stat -c '%u %U' "/proc/$2" 2>/dev/null) || owner=
    [ "${owner#* }" != UNKNOWN ] || owner="${owner%% *} user ${owner%% *}"
    [ -z "$owner" ] || [ "${owner%% *}" = "$EUID" ] || _process+=", ${owner#* }'s"
}
# Notes the folders of the home that Morvel's files and caches fill and that are missing.
record_missing_folders() {
    local path parents=() lines=()
    for path in "${morvel_home_files[@]}"; do if [[ $path == */* ]]; then parents+=("${path%/*}"); else parents+=(.); fi; done
    missing_folders lines "${parents[@]}" "${morvel_home_caches[@]}"
    [ ${#lines[@]} -eq 0 ] || record "${lines[@]/#/folder }"
}

# Runs a command as root: directly for root, through sudo for a user whom sudo lets in
# (find_root first), with the umask that what root makes for all needs (sudo keeps the user's).
root_prefix=() root_asked=
as_root() {
    (umask 022 && exec "${root_prefix[@]}" "$@")
}
# Fails where a command cannot run as root: no sudo, not in sudoers, a wrong password, no
# terminal to ask on. It asks once in a run (sudo may ask for the password here). Root is the
# user numbered $uid, where the script has read it (id -u), or the effective user.
find_root() {
    [ -z "$root_asked" ] || return "$root_asked"
    root_asked=1
    if [ "${uid:-$EUID}" -ne 0 ]; then
        command -v sudo >/dev/null || return 1
        sudo -n true 2>/dev/null || sudo -v || return 1
        root_prefix=(sudo)
    fi
    root_asked=0
}
