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
#   before NAMES   the packages installed when the set-up's first install began (separated by
#                  blanks): what they recommend, they did without
morvel_home=${HOME%/}
morvel_record=$morvel_home/.local/share/morvel/installed
# The machine's note beside apt's own state, root's and for all to read: "user UID" for each
# user whose set-up relies on the machine's packages, and the package, dependency, download,
# manual, locale and before lines (as above) of a user who has since uninstalled while others
# relied on them. The last of those users' uninstall takes them over and removes the note.
# MORVEL_SYSTEM_ROOT stands for / (the tests').
morvel_machine_note=${MORVEL_SYSTEM_ROOT:-}/var/lib/morvel/installed

# Morvel's own files and folders in the home, removed whole by the uninstall.
morvel_home_files=(.vst3/Morvel.vst3 .vst/Morvel.so .lv2/Morvel.lv2 .local/bin/morvel
    .local/share/applications/morvel.desktop .local/share/icons/hicolor/256x256/apps/morvel.png
    .config/Morvel.settings Morvel)
# Caches in the home that Morvel's builds (ccache) and its app (through the desktop settings'
# tool, in a session with no runtime folder) make when they are missing.
morvel_home_caches=(.cache/ccache .cache/dconf)

# The installed packages by name, sorted bytewise (for comm).
installed_packages() {
    dpkg-query -W -f='${db:Status-Status} ${Package}\n' 2>/dev/null | awk '$1 == "installed" { print $2 }' | LC_ALL=C sort -u
}

# Each PATH (relative to the home) and its parents below the home that do not exist.
missing_folders() {
    local path
    for path; do
        while [ "$path" != . ] && [ ! -e "$morvel_home/$path" ]; do
            echo "$path"
            path=$(dirname "$path")
        done
    done | LC_ALL=C sort -u
}

# Adds each LINE to the record once, after the folders that the record itself makes.
record() {
    local dir=${morvel_record%/*} line
    local lines=()
    mapfile -t lines < <(missing_folders "${dir#"$morvel_home"/}" | sed 's/^/folder /')
    mkdir -p "$dir"
    touch "$morvel_record"
    for line in "${lines[@]}" "$@"; do
        grep -qxF -- "$line" "$morvel_record" || printf '%s\n' "$line" >> "$morvel_record"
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
    as_root bash -c 'note=$1; shift; mkdir -p "${note%/*}" && touch "$note" && chmod 755 "${note%/*}" && chmod 644 "$note" || exit 1
        for line; do grep -qxF -- "$line" "$note" || printf "%s\n" "$line" >> "$note" || exit 1; done' _ "$morvel_machine_note" "$@"
}
unnote_machine() { # LINE...: taken out, with the note and its folder once it is empty
    as_root bash -c 'note=$1; shift; [ -f "$note" ] || exit 0
        { grep -vxF -f <(printf "%s\n" "$@") "$note" || true; } > "$note.new" && chmod 644 "$note.new" && mv "$note.new" "$note" || exit 1
        [ -s "$note" ] || { rm -f "$note" && rmdir "${note%/*}" 2>/dev/null; } || true' _ "$morvel_machine_note" "$@"
}
# Takes the note's lock until the script ends (or unlock_machine_note): its folder, made as root
# where it is missing (note_dir_made). Set-ups note their user under it, and the uninstall reads
# the note again and changes the machine under it, so that neither misses the other. A process of
# its own holds it (flock, with a program that ends once this script has), so that a run that
# waits can name this one; its number is note_lock. Where another holds it, it says who and waits,
# through RUNNER where given (the uninstall's, which answers signals at once).
note_lock= note_locker= note_dir_made=false note_wait_hint=
lock_machine_note() { # [RUNNER...]
    local dir=${morvel_machine_note%/*} said=false before after fd holder
    while :; do
        if ! [ -r "$dir" ] || ! [ -x "$dir" ]; then
            [ -d "$dir" ] || note_dir_made=true
            find_root && as_root bash -c 'mkdir -p "$1" && chmod 755 "$1"' _ "$dir" || return 1
        fi
        before=$(stat -c %d:%i "$dir") || return 1
        exec {fd}< <(cd / && exec flock -n "$dir" bash -c 'echo "$$"; exec tail --pid="$1" -s 0.2 -f /dev/null > /dev/null' _ $$ 2>/dev/null)
        note_locker=$! note_lock=
        read -r -u "$fd" note_lock || true
        exec {fd}<&-
        # The last uninstall removes the folder: a lock on one removed meanwhile guards nothing.
        after=$(stat -c %d:%i "$dir" 2>/dev/null) || after=
        if [ -n "$note_lock" ]; then
            [ "$after" != "$before" ] || return 0
            unlock_machine_note
            continue
        fi
        unlock_machine_note
        if ! $said; then
            holder=$(lock_holder "$dir")
            echo "waiting for another Morvel set-up or uninstall${holder:+ ($holder)}, which is changing $morvel_machine_note$note_wait_hint" >&2
            said=true
        fi
        "$@" flock "$dir" bash -c : || return 1
    done
}
unlock_machine_note() {
    [ -z "$note_lock" ] || kill "$note_lock" 2>/dev/null || true
    [ -z "$note_locker" ] || wait "$note_locker" 2>/dev/null || true
    note_lock= note_locker=
}
# Who holds the lock on PATH... (the note's folder, dpkg's locks), as lslocks tells: "process
# PID, NAME" (and whose, where another user's); for the flock of lock_machine_note, the script
# that started it. Nothing where no process that runs holds it.
lock_holder() { # PATH...
    local ids pid dev ino blocker ppid
    ids=$(stat -L -c '%Hd:%Ld %i' -- "$@" 2>/dev/null) || [ -n "$ids" ] || return 0
    while read -r pid dev ino blocker; do
        [ -z "$blocker" ] && [[ $'\n'$ids$'\n' == *$'\n'"$dev $ino"$'\n'* ]] && [ -e "/proc/$pid" ] || continue
        if [[ $(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null) == flock*" tail --pid="* ]] && read -r _ ppid < <(grep '^PPid:' "/proc/$pid/status" 2>/dev/null); then
            process_words "$ppid" "$(tr '\0' ' ' < "/proc/$ppid/cmdline" 2>/dev/null)"
        else
            process_words "$pid"
        fi
        return 0
    done < <(lslocks -r -n -o PID,MAJ:MIN,INODE,BLOCKER 2>/dev/null || true)
}
# "process PID, NAME" (its command's name, or WHAT), and whose where another user's.
process_words() { # PID [WHAT]
    local words="process $1, ${2:-$(cat "/proc/$1/comm" 2>/dev/null || echo unknown)}" owner
    words=${words% }
    owner=$(stat -c '%u %U' "/proc/$1" 2>/dev/null) || owner=
    [ "${owner#* }" != UNKNOWN ] || owner="${owner%% *} user ${owner%% *}"
    [ -z "$owner" ] || [ "${owner%% *}" = "$EUID" ] || words+=", ${owner#* }'s"
    printf '%s\n' "$words"
}
# Notes the folders of the home that Morvel's files and caches fill and that are missing.
record_missing_folders() {
    local path parents=() lines=()
    for path in "${morvel_home_files[@]}"; do parents+=("$(dirname "$path")"); done
    mapfile -t lines < <(missing_folders "${parents[@]}" "${morvel_home_caches[@]}" | sed 's/^/folder /')
    [ ${#lines[@]} -eq 0 ] || record "${lines[@]}"
}

# Runs a command as root: directly for root, through sudo for a user whom sudo lets in
# (find_root first), with the umask that what root makes for all needs (sudo keeps the user's).
root_prefix=() root_asked=
as_root() {
    (umask 022 && "${root_prefix[@]}" "$@")
}
# Fails where a command cannot run as root: no sudo, not in sudoers, a wrong password, no
# terminal to ask on. It asks once in a run (sudo may ask for the password here).
find_root() {
    [ -z "$root_asked" ] || return "$root_asked"
    root_asked=1
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || return 1
        sudo -n true 2>/dev/null || sudo -v || return 1
        root_prefix=(sudo)
    fi
    root_asked=0
}
