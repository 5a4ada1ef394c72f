#!/usr/bin/env bash
# Removes what Morvel's scripts made for the user who ran the set-up and nothing else: Morvel's
# files in the home, JACK's unused files in /dev/shm, old settings locks in /var/tmp, and what the
# record (scripts/record.sh) says the scripts added. What the machine uses stays, named, as apt
# and the session judge it; the machine's part stays while another user's set-up relies on it
# (the machine's note); the clone stays, with what lies in it or holds it. Runs as the clone's
# owner in their own home (or as root on another's clone with root's outputs from a set-up
# through sudo). main: read, plan, check, show, ask; then, under the note's lock, read and plan
# again, asking again for what the new plan does besides; act on that plan; report. The plan is
# one list of steps, which the list, the administrator's lines, the act and the report read.
# MORVEL_SYSTEM_ROOT stands for / (the tests'). Sourced, it only defines functions.
# Starting a program costs milliseconds on some machines, whatever their processors: values come
# from builtins (printf -v, namerefs, files read into variables), never a command substitution of
# them, and each tool reads all it can in one run.
scripts=${BASH_SOURCE[0]%/*}
[ "$scripts" != "${BASH_SOURCE[0]}" ] || scripts=.
source "$scripts/strict.sh"
physical clone "$scripts/.."
source "$clone/scripts/record.sh"
source "$clone/scripts/clone-owner.sh"
root=${MORVEL_SYSTEM_ROOT:-}
proc=$root/proc
if [ -d "$morvel_home" ]; then physical home_real "$morvel_home"; else home_real=$(exec realpath -m "$morvel_home"); fi
uid=$EUID
source "$clone/scripts/removal.sh"
# The locales that the session which runs it names, read before LC_COLLATE is set for sorting.
session_settings=()
for name in ${!LANG@} ${!LC_@}; do
    [[ ! $name =~ ^(LANG|LANGUAGE|LC_[A-Z_]+)$ || ${!name@a} != *x* ]] || session_settings+=("$name=${!name}")
done
LC_COLLATE=C
jack_store=$root/dev/shm/jack_db-$uid jack_registry=$root/dev/shm/jack-shm-registry
old_locks=("$root/var/tmp/propertyFileLock-$uid" "$root/var/tmp/propertyFileLock")
archive=$root/usr/lib/locale/locale-archive archives=$root/var/cache/apt/archives dpkg_dir=$root/var/lib/dpkg ucf=$root/var/lib/ucf
locale_gen=$root/etc/locale.gen default_locale=$root/etc/default/locale environment=$root/etc/environment
accounts=$root/var/lib/AccountsService/users realtime=$root/etc/security/limits.d/audio.conf
plugins=(.vst3/Morvel.vst3 .vst/Morvel.so .lv2/Morvel.lv2) note=$morvel_machine_note note_dir=${morvel_machine_note%/*}
# The scratch folder and the note's folder made for the lock (where no note came) go however it
# ends; a later run removes a scratch folder that kill -9 left.
scratch=
# The folder goes before the lock does: a run that waits for it would find it gone and make it anew.
at_exit '[ -z "$scratch" ] || rm -rf "$scratch"; ! $note_dir_made || [ -e "$note" ] || as_root rmdir "$note_dir" 2>/dev/null || true; unlock_machine_note'
scratch_dir() { [ -n "$scratch" ] || scratch=$(exec mktemp -d "${TMPDIR:-/tmp}/morvel-uninstall-$$.XXXXXX"); }
clean_scratch() {
    local path pid
    for path in "${TMPDIR:-/tmp}"/morvel-uninstall-*; do pid=${path##*-} && ! [ -O "$path" ] || [ -e "/proc/${pid%%.*}" ] || rm -rf -- "$path"; done
}
# The clone is this user's, or another's that root's set-up through sudo left outputs in.
clone_mine=true clone_shown= clone_owner=
check_owner() {
    local roots=()
    ! [ -O "$clone" ] && [ "$EUID" -eq 0 ] && outputs_of roots 0
    if [ ${#roots[@]} -gt 0 ]; then
        clone_mine=false clone_owner=$(owner_name "$clone")
        require_home_owner "the uninstall" "nothing was removed"
    else
        require_clone_owner "the uninstall" "nothing was removed"
        tilde_home=$morvel_home tilde_real=$home_real
    fi
    shown clone_shown "$clone"
}
# A stop before anything changed; one of a reading that failed, or that found what must be mended.
stop() { printf '%s\n' "$@" >&2; strict_worded=true; exit 1; }
stop_reading() { stop "$@" "then run the uninstall again; nothing was removed"; }
# Whether DIR, where it exists, and FILE in it may be read.
readable() { [ ! -d "$1" ] || { [ -r "$1" ] && [ -x "$1" ] && { [ ! -e "$2" ] || [ -r "$2" ]; }; }; } # DIR FILE
# Runs COMMAND, output into out; where it fails, stops with the tool's lines and a mend that fits.
# (Every substitution of a program execs it: the ERR trap that subshells inherit would keep bash
# from doing so itself, and start a shell besides.)
reading() { # WHAT COMMAND...
    local code=0 errors mend=
    scratch_dir
    out=$(exec "${@:2}" 2>"$scratch/errors") || code=$?
    [ "$code" -ne 0 ] || return 0
    errors=$(<"$scratch/errors")
    [[ $errors != *--fix-broken* && $errors != *"Unmet dependencies"* ]] || mend="${sudo_}apt-get --fix-broken install"
    [[ $errors != *"dpkg was interrupted"* ]] || mend="${sudo_}dpkg --configure -a"
    stop_reading ${errors:+"$errors"} "$1 (exit $code)${mend:+; mend with: $mend}"
}
# The machine's note: its lines, the other users noted (by number where the lookup fails, but
# for getent's 2, no such user), and whether this user is.
read_note() {
    local line entry code
    note_read=() others=() noted=false note_dir_empty=false
    readable "$note_dir" "$note" || stop_reading "The machine's note $note cannot be read (an earlier set-up made it under a strict umask); mend with: sudo chmod -R a+rX $note_dir"
    [ ! -f "$note" ] || mapfile -t note_read < "$note"
    [ ! -d "$note_dir" ] || holds_any "$note_dir" || note_dir_empty=true
    for line in "${note_read[@]}"; do
        [[ $line == "user "* ]] || continue
        [ "${line#user }" != "$uid" ] || { noted=true; continue; }
        code=0
        entry=$(exec getent passwd "${line#user }") || code=$?
        if [ "$code" -eq 0 ] && [ -n "${entry%%:*}" ]; then others+=("${entry%%:*}")
        elif [ "$code" -ne 2 ]; then others+=("user ${line#user }"); fi
    done
}
# Whether FOLDER holds anything.
holds_any() { # FOLDER
    local entry
    for entry in "$1"/* "$1"/.*; do
        [[ ${entry##*/} == . || ${entry##*/} == .. ]] || ! { [ -e "$entry" ] || [ -L "$entry" ]; } || return 0
    done
    return 1
}
# The record as read, and its names by kind, with the lines handed over to the note where this
# is the last user. Each record's "before" line judges its own packages alone: the group of a
# package (in rec_group) is "own" for this record's, the "from" mark of lines handed over from
# another record, or "note" for those handed over before they were marked; group_before holds
# each group's packages that were there before, and group_time when its install began (epoch
# seconds, where the line says).
hand_mark=$uid
read_record() {
    local dir=${morvel_record%/*} line mend= group at
    local -A seen=()
    record_read=() rec_packages=() rec_brought=() rec_manuals=() rec_downloads=() rec_locales=() rec_folders=()
    rec_group=() group_before=() group_time=()
    if ! readable "$dir" "$morvel_record"; then
        local shown_dir shown_record
        shown shown_dir "$dir" && shown shown_record "$morvel_record"
        { [ -O "$dir" ] && { [ ! -e "$morvel_record" ] || [ -O "$morvel_record" ]; }; } || mend="sudo chown -R $(chown_spec) $shown_dir && "
        stop_reading "The record of what the set-up added, $shown_record, cannot be read; mend with: ${mend}chmod -R u+rwX $shown_dir"
    fi
    [ ! -f "$morvel_record" ] || mapfile -t record_read < "$morvel_record"
    for line in "${record_read[@]}"; do record_line own "$line"; done
    # Lines handed over carry the mark of the record they came from: this record's user and when
    # its install began.
    at=${group_time[own]:-}
    hand_mark=$uid${at:+@$at}
    [ ${#others[@]} -eq 0 ] || return 0
    for line in "${note_read[@]}"; do
        if [[ $line == "from "* ]]; then group=${line#from } && group=${group%% *} && record_line "$group" "${line#from "$group" }"
        else record_line note "$line"; fi
    done
}
declare -A rec_group=() group_before=() group_time=()
# One line of GROUP's record, added to the names by kind.
record_line() { # GROUP LINE
    local kind=${2%% *} value=${2#* } name
    [ -n "$kind" ] && [ "$kind" != "$2" ] && [ -n "$value" ] && [ -z "${seen[$1 $kind $value]:-}" ] || return 0
    seen[$1 $kind $value]=1
    case $kind in
        dependency) rec_brought+=("$value") ;;&
        dependency|package) [ -n "${seen[pkg $value]:-}" ] || rec_packages+=("$value"); seen[pkg $value]=1; rec_group[$value]+=" $1" ;;
        manual|download|locale|folder) [ -n "${seen[$kind $value]:-}" ] || { local -n list=rec_${kind}s; list+=("$value"); unset -n list; }; seen[$kind $value]=1 ;;
        before)
            for name in $value; do
                if [[ $name =~ ^@([0-9]+)$ ]]; then group_time[$1]=${BASH_REMATCH[1]}; else group_before[$1]+=" $name"; fi
            done
            group_before[$1]+=" " ;;
    esac
}
# What dpkg holds (installed, or config-files; selected for removal, or on hold), apt's marks of
# installed automatically, and a changed configuration file of each recorded package (conffiles
# and ucf's; one that cannot be summed, as a folder in its place, changed).
declare -A pkg_state=() deselected=() on_hold=() auto_marked=() config_changed=()
read_packages() {
    local first second third name= path sum files=()
    local -A want_sum=() owner=() recorded=() ucf_sum=() summed=()
    pkg_state=() deselected=() on_hold=() auto_marked=() config_changed=() dpkg_holder=
    [ ${#others[@]} -eq 0 ] && [ $((${#rec_packages[@]} + ${#rec_manuals[@]})) -gt 0 ] || return 0
    lock_holder dpkg_holder "$dpkg_dir/lock-frontend" "$dpkg_dir/lock"
    for name in "${rec_packages[@]}"; do recorded[$name]=1; done
    # A line for each package, and one for each of its conffiles, which begins with a blank.
    reading "dpkg-query could not list the packages" dpkg-query -W -f='${db:Status-Status} ${db:Status-Want} ${Package}\n${Conffiles}\n'
    while read -r first second third; do
        if [[ $first == /* ]]; then
            [ -z "${recorded[$name]:-}" ] || [ -z "${pkg_state[$name]:-}" ] || [ "$second" = newconffile ] || [ "$third" = obsolete ] \
                || want_sum[$first]=$second owner[$first]=$name
            continue
        fi
        [ -n "$first" ] || continue
        name=$third
        case $first/$second in
            not-installed/*) ;; config-files/*) pkg_state[$name]=config-files ;;
            */install) pkg_state[$name]=installed ;; */hold) pkg_state[$name]=installed on_hold[$name]=1 ;;
            *) pkg_state[$name]=installed deselected[$name]=1 ;;
        esac
    done <<<"$out"
    reading "apt-mark could not list the packages installed automatically" apt-mark showauto
    while read -r name; do [ -z "$name" ] || auto_marked[$name]=1; done <<<"$out"
    if [ -f "$ucf/registry" ] && [ -f "$ucf/hashfile" ]; then
        while read -r sum path; do [ -z "$path" ] || ucf_sum[$path]=$sum; done < "$ucf/hashfile"
        while read -r name path; do
            [ -z "${recorded[$name]:-}" ] || [ -z "${pkg_state[$name]:-}" ] || [ -z "${ucf_sum[$path]:-}" ] || want_sum[$path]=${ucf_sum[$path]} owner[$path]=$name
        done < "$ucf/registry"
    fi
    for path in "${!want_sum[@]}"; do [ ! -e "$root$path" ] && [ ! -L "$root$path" ] || files+=("$path"); done
    [ ${#files[@]} -gt 0 ] || return 0
    scratch_dir
    md5sum -- "${files[@]/#/$root}" > "$scratch/sums" 2>/dev/null || true
    while read -r sum path; do summed[${path#"$root"}]=$sum; done < "$scratch/sums"
    for path in "${files[@]}"; do [ "${summed[$path]:-}" = "${want_sum[$path]}" ] || config_changed[${owner[$path]}]=$path; done
}
# The locales that /etc/locale.gen enables; of the recorded ones, those a setting names, "WHY<TAB>
# NAME" each: a login's (pam_env reads /etc/default/locale and /etc/environment, skipping
# "export"), the session's, a desktop login's (AccountsService's) and the running sessions' (the
# environments the processes began with), read as root once root is had; those that exist and
# those in the archive.
declare -A named_locales=()
read_locales() {
    local file line first out owner pid user
    local setting='^[[:space:]]*(export[[:space:]]+)?([A-Za-z_][A-Za-z0-9_]*)=["'"'"']?([^"'"'"'[:space:]]*)'
    local -A users=()
    enabled=() locale_settings=() locales_have=() archive_holds=() default_set=false named_locales=()
    [ ${#others[@]} -eq 0 ] && { [ ${#rec_locales[@]} -gt 0 ] || [[ " ${rec_packages[*]} " == *" locales "* ]]; } || return 0
    for line in "${rec_locales[@]}"; do normal_locale line "$line"; named_locales[$line]=1; done
    for file in "$locale_gen" "$default_locale" "$environment"; do
        [ ! -e "$file" ] || [ -r "$file" ] || stop_reading "$file cannot be read, which says which locales the machine uses; mend with: sudo chmod a+r $file"
    done
    [ ! -f "$locale_gen" ] || while read -r first _; do
        [[ -z $first || $first == \#* ]] || { normal_locale first "$first"; enabled+=("$first"); }
    done < "$locale_gen"
    for file in "$default_locale" "$environment"; do
        [ -f "$file" ] || continue
        while IFS= read -r line || [ -n "$line" ]; do
            [[ $line =~ $setting ]] || continue
            [ "$file" != "$default_locale" ] || default_set=true
            locale_setting "$file sets it" "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]}"
        done < "$file"
    done
    for line in "${session_settings[@]}"; do locale_setting "your session sets it ($line)" "${line%%=*}" "${line#*=}"; done
    [ ! -d "$accounts" ] || while IFS= read -r line; do
        file=${line%%:Language=*}
        locale_setting "the desktop login of ${file##*/} uses it ($file)" Language "${line#*:Language=}"
    done < <(if readable "$accounts" "$accounts"; then exec grep -Hs '^Language=' "$accounts"/*; elif [ "$root_asked" = 0 ]; then as_root bash -c 'exec grep -Hs "^Language=" "$1"/*' _ "$accounts"; fi)
    # Another user's environment only root may read.
    [ "$EUID" -eq 0 ] || [ "$root_asked" != 0 ] || [ ${#process_owner[@]} -eq 0 ] || while IFS= read -r line; do
        pid=${line%%/*} && [ -n "${process_owner[$pid]:-}" ] && [ "$pid" != $$ ] || continue
        process_settings+=("${process_owner[$pid]}"$'\t'"$pid"$'\t'"${line#*:}")
    done < <(as_root bash -c 'cd "$1" && exec grep -HsaoP "$2" [0-9]*/environ' _ "$proc" "$environ_settings" || true)
    for line in "${process_settings[@]}"; do
        IFS=$'\t' read -r owner pid line <<<"$line"
        names_recorded "${line#*=}" || continue
        if [ "$owner" = "$uid" ]; then locale_setting "another session of yours uses it (process $pid, $line)" "${line%%=*}" "${line#*=}"; continue; fi
        [ -n "${users[$owner]:-}" ] || { users[$owner]=$(exec getent passwd "$owner") && users[$owner]=${users[$owner]%%:*} || users[$owner]="user $owner"; }
        locale_setting "a session of ${users[$owner]} uses it (process $pid, $line)" "${line%%=*}" "${line#*=}"
    done
    reading "locale -a could not list the locales" locale -a
    mapfile -t locales_have <<<"$out"
    [ ! -f "$archive" ] || reading "localedef could not list the locale archive $archive" localedef --list-archive
    [ ! -f "$archive" ] || [ -z "$out" ] || mapfile -t archive_holds <<<"$out"
}
# A setting that names locales: LANG, LC_*, a desktop login's Language, and LANGUAGE's list; of
# what it names, the recorded locales are noted.
locale_setting() { # WHY NAME VALUE
    local part parts=()
    [[ $2 =~ ^(LANG|LANGUAGE|LC_[A-Z_]+|Language)$ ]] || return 0
    IFS=: read -ra parts <<<"$3"
    for part in "${parts[@]}"; do
        normal_locale part "$part"
        [ -z "${named_locales[$part]:-}" ] || locale_settings+=("$1"$'\t'"$part")
    done
}
# Whether VALUE (LANGUAGE's list, or one locale) names a recorded locale.
names_recorded() { # VALUE
    local part parts=()
    IFS=: read -ra parts <<<"$1"
    for part in "${parts[@]}"; do normal_locale part "$part"; [ -z "${named_locales[$part]:-}" ] || return 0; done
    return 1
}
# A locale's name as localedef lists it (de_DE.UTF-8 is de_DE.utf8), into VAR.
normal_locale() { # VAR NAME
    local _name=$2 _rest=${2#*.}
    [[ $_name != *.* ]] || _name=${_name%%.*}.${_rest,,}
    printf -v "$1" '%s' "${_name//-/}"
}
declare -A real_parents=()
# Morvel's files, the caches and the record's folders in the home (by path below it), which hold
# the clone or lie in it, root's outputs in another's clone, and warnings of bad folder lines.
declare -A clone_relation=()
read_home() {
    local path i lines=() resolved=() parent_of=()
    home_files=() caches=() folders=() warnings=() clone_relation=() root_outputs=() outputs_said=
    for path in "${morvel_home_files[@]}"; do [ ! -e "$morvel_home/$path" ] && [ ! -L "$morvel_home/$path" ] || home_files+=("$path"); done
    # A folder line names a folder inside the home: not absolute, nor led out by .. or a link.
    # (Resolved in one go with the folders that Morvel's files and the caches lie in, and those
    # of what the check looks at later: real_parents.)
    lines=("${rec_folders[@]}")
    for path in "${home_files[@]}" "${morvel_home_caches[@]}"; do path=$morvel_home/$path && parent_of+=("${path%/*}"); done
    parent_of+=("${jack_store%/*}" "${old_locks[0]%/*}" "${morvel_record%/*}")
    mapfile -d '' resolved < <(exec realpath -zm -- "${lines[@]/#/$home_real/}" "${parent_of[@]}")
    real_parents=([$clone]=$clone)
    for i in "${!parent_of[@]}"; do real_parents[${parent_of[i]}]=${resolved[${#lines[@]} + i]}; done
    for i in "${!lines[@]}"; do
        path=${lines[$i]}
        if [[ $path == /* || ${resolved[$i]} != "$home_real"/* ]]; then
            warnings+=("warning: the record's line \"folder $path\" names no folder inside $morvel_home: it is ignored")
        elif [ -d "$morvel_home/$path" ]; then
            if [[ " ${morvel_home_caches[*]} " == *" $path "* ]]; then caches+=("$path"); else folders+=("$path"); fi
        fi
    done
    local whole=("${home_files[@]}" "${caches[@]}")
    place_parents=()
    for path in "${whole[@]/#/$morvel_home/}"; do place_parents+=("${real_parents[${path%/*}]}"); done
    clone_places "${whole[@]/#/$morvel_home/}"
    for i in "${!place_relation[@]}"; do clone_relation[${whole[$i]}]=${place_relation[$i]}; done
    $clone_mine || { outputs_of root_outputs 0; outputs_words outputs_said "${root_outputs[@]}"; }
}
# Of the places PATH..., those that hold the clone or lie in it, into place_relation (by their
# number: "holds" or "in"), judged by the file system: a place lies in the clone where a folder
# it lies in (its links resolved, not the place's own) is, by device and inode, a folder of the
# clone's tree (a bind mount of one too), of a mount in it, or where a link in it leads; but a
# link or mount in the clone that leads into the home outside it, or to a folder that holds the
# home, is no part of it. Only the clone's own folders and links are read, not what its links
# lead to (find stops at each link, giving where it leads). The folders that the places lie in,
# their links resolved, are place_parents where given.
place_relation=() place_parents=()
clone_places() { # PATH...
    place_relation=()
    [ $# -gt 0 ] || return 0
    local i d place entry mount_root mount_point holder= bind=false parents=("${place_parents[@]}") dirs=() mounts=() prune=() links=() targets=() pattern
    local -A seen=() id=() outside=() tree=()
    scratch_dir
    [ ${#parents[@]} -eq $# ] || mapfile -d '' parents < <(exec realpath -zm -- "${@%/*}")
    for d in "${parents[@]}"; do
        while [ -z "${seen[$d]:-}" ]; do seen[$d]=1 && dirs+=("$d"); [ "$d" != / ] || break; d=${d%/*} && d=${d:-/}; done
    done
    # The mounts in the clone, and whether it is reached through a bind mount (the mount table
    # escapes blanks, tabs, newlines and backslashes).
    local escaped=${clone//\\/\\134}
    escaped=${escaped// /\\040} && escaped=${escaped//$'\t'/\\011} && escaped=${escaped//$'\n'/\\012}
    while read -r _ _ _ mount_root mount_point _; do
        if [[ $mount_point == "$escaped"/* ]]; then unescaped d "$mount_point" && mounts+=("$d")
        elif [ "$mount_root" != / ] && [[ $escaped/ == "$mount_point"/* ]]; then bind=true; fi
    done < "$proc/self/mountinfo"
    stat -L -c '%d:%i %n' -- "${dirs[@]}" "${mounts[@]}" > "$scratch/ids" 2>/dev/null || true
    while read -r entry d; do id[$d]=$entry; done < "$scratch/ids"
    for d in "${dirs[@]}"; do ! leads_out "$d" || [ -z "${id[$d]:-}" ] || outside[${id[$d]}]=1; done
    for d in "${mounts[@]}"; do [ -z "${outside[${id[$d]:-?}]:-}" ] || { find_pattern pattern "$d"; prune+=(-o -path "$pattern"); }; done
    find -L "$clone" \( -false "${prune[@]}" \) -prune -o -xtype l -printf 'L%D:%i\t%p\0' -prune -o -type d -printf 'T%D:%i\0' \
        > "$scratch/tree" 2>/dev/null || true
    while IFS= read -r -d '' entry; do
        if [[ $entry == T* ]]; then tree[${entry#T}]=1; else entry=${entry#L} && targets+=("${entry%%$'\t'*}") && links+=("${entry#*$'\t'}"); fi
    done < "$scratch/tree"
    if [ ${#links[@]} -gt 0 ]; then
        realpath -zm -- "${links[@]}" > "$scratch/links"
        i=0
        while IFS= read -r -d '' d; do leads_out "$d" || tree[${targets[i]}]=1; i=$((i + 1)); done < "$scratch/links"
    fi
    # (Through a bind mount, what holds the clone is found by the clone's own inode.)
    ! $bind || holder=$(exec find "$@" -xdev -type d -samefile "$clone" -printf '%H' -quit 2>/dev/null) || true
    for ((i = 0; i < $#; i++)); do
        place=${@:i+1:1} && d=${parents[i]%/}/${place##*/}
        if [[ $clone == "$d" || $clone == "$d"/* || $place == "${holder:-/}" ]]; then place_relation[i]=holds; continue; fi
        d=${parents[i]}
        while [ -z "${tree[${id[$d]:-?}]:-}" ]; do [ "$d" != / ] || continue 2; d=${d%/*} && d=${d:-/}; done
        place_relation[i]=in
    done
}
# Whether the folder PATH lies in the home outside the clone, or holds the home.
leads_out() { [[ $home_real == "$1" || $home_real == "${1%/}"/* ]] || [[ $1 == "$home_real"/* && $1 != "$clone" && $1 != "$clone"/* ]]; }
# What the processes hold and where they are, this run aside: the file $held (for removal.sh), and
# cwds, the folders they are in; this user's Morvel programs, "PID<TAB>PATH" (the app,
# morvel-host, or a plug-in loaded); whether JACK runs, and whether a process uses JACK's store;
# the locale settings that their environments began with, "UID<TAB>PID<TAB>NAME=VALUE" (of what
# this user may read), and where root will read the rest (read_locales), each process's owner.
declare -A cwds=() process_owner=()
# The locale settings in a process's environ, whose strings end in NUL, for grep -aoP.
environ_settings='(?:^|\x00)\K(?:LANG|LANGUAGE|LC_[A-Z_]+)=[^\x00\n]*'
read_processes() {
    local kind pid path more owners=0
    morvel_running=() jack_runs=false store_used=false process_settings=() cwds=() process_owner=()
    scratch_dir
    held=$scratch/held
    : > "$held" && : > "$scratch/processes"
    [ "$EUID" -eq 0 ] || [ "$root_asked" != 0 ] || owners=1
    # (The processes' files read by one grep: whole lines of maps and comm, and of environ the
    # settings alone, whose file holds them as NUL-separated strings.)
    compgen -G "$proc/[0-9]*" > /dev/null && (cd "$proc" && exec awk -v me="$$" -v uid="$uid" -v held="$held" -v store="$jack_store" -v owners=$owners '
        { pid = $0; sub(/\/.*/, "", pid) } pid == me { next }
        /^[0-9]+\/comm:/ { name = $0; sub(/^[^:]*:/, "", name); if (name == "jackd" || name == "jackdbus") print "jack"; next }
        /^[0-9]+\/environ:/ { s = $0; sub(/^[^:]*:/, "", s); env[pid] = env[pid] "\t" s; next }
        /^[0-9]+\/maps:/ { p = $0; if (!sub(/^[^:]*:[^ ]+ [^ ]+ [^ ]+ [^ ]+ [^ ]+ +/, "", p) || p !~ /^\//) next
                           sub(/ \(deleted\)$/, "", p); file[pid "\t" p]; if (p ~ /\/(lib)?Morvel\.so$/) plugin[pid] = p; next }
        { split($0, f, "\t"); link = f[1]; owner[pid] = f[2]; p = substr($0, length(f[1]) + length(f[2]) + 3); sub(/ \(deleted\)$/, "", p)
          if (p !~ /^\//) next
          if (link ~ /\/cwd$/) { print pid "\tfolder\t" p > held; print "folder\t" pid "\t" p; used(pid, p) }
          else if (link ~ /\/exe$/) { if (p ~ /\/(Morvel|morvel|morvel-host)$/) program[pid] = p }
          else file[pid "\t" p] }
        function used(pid, p) { if (p == store || index(p, store "/") == 1) print "store\t" pid }
        END { for (k in file) { split(k, f, "\t"); p = substr(k, length(f[1]) + 2); print f[1] "\tfile\t" p > held; used(f[1], p) }
              for (p in program) if (owner[p] == uid) print "morvel\t" p "\t" program[p]
              for (p in plugin) if (owner[p] == uid && !(p in program)) print "morvel\t" p "\t" plugin[p]
              for (p in env) if (p in owner) { n = split(substr(env[p], 2), setting, "\t"); for (i = 1; i <= n; i++) print "env\t" owner[p] "\t" p "\t" setting[i] }
              if (owners) for (p in owner) print "owner\t" p "\t" owner[p] }' \
        <(exec grep -HsaoP "$environ_settings|^[^\x00]+\$" [0-9]*/maps [0-9]*/comm [0-9]*/environ) \
        <(exec find [0-9]*/fd [0-9]*/cwd [0-9]*/exe -maxdepth 1 -type l -printf '%p\t%U\t%l\n' 2>/dev/null)) > "$scratch/processes" 2>/dev/null || true
    while IFS=$'\t' read -r kind pid path more; do
        case $kind in
            jack) jack_runs=true ;; store) store_used=true ;; morvel) morvel_running+=("$pid"$'\t'"$path") ;;
            folder) cwds[$path]=$pid ;; owner) process_owner[$pid]=$path ;;
            env) process_settings+=("$pid"$'\t'"$path"$'\t'"$more") ;;
        esac
    done < "$scratch/processes"
}
# All that the plan is made from, read anew.
read_all() { read_note; read_record; read_processes; read_packages; read_locales; read_home; }

# The kinds of steps in the order they run (the record last, to keep what is left), and those
# that need root.
step_kinds=(home caches files outputs locales archive purge downloads keep marks hand_over unnote note note_dir folders record)
root_kinds='locales|archive|purge|downloads|keep|marks|hand_over|unnote|note|note_dir'
# The plan: steps, a kind each, with what each acts on in items_KIND; stays, why what stays stays.
plan() {
    local kind
    stays=() steps=() staying_plugins=()
    for kind in "${step_kinds[@]}"; do declare -ga "items_$kind=()"; done
    plan_home
    if [ ${#others[@]} -gt 0 ]; then plan_hand_over; else plan_locales; plan_packages; plan_note; fi
    plan_folders
    for kind in "${step_kinds[@]}"; do local -n list=items_$kind; [ ${#list[@]} -eq 0 ] || steps+=("$kind"); unset -n list; done
}
# A step of KIND on ITEM..., where there are any.
step() { local -n list=items_$1; list=("${@:2}"); }

# A home with neither the record nor Morvel's files holds no set-up (or, after the answer, another
# uninstall removed it); where the note names this user, they removed Morvel by hand: their line
# goes. What holds the clone or lies in it stays; JACK's files and old locks go where this user's
# (a link judged itself) and unused.
plan_home() {
    local path go=() cache_go=() files=() lying=() holding=() links=() your=your owner type text
    local -A owner_of=() type_of=()
    $clone_mine || your=the
    unnoted=false
    if $clone_mine && [ ${#record_read[@]} -eq 0 ] && [ ! -f "$morvel_record" ] && [ ${#home_files[@]} -eq 0 ]; then
        local back account none="$morvel_home holds no Morvel set-up (no record of one and none of Morvel's files)"
        # (getent's sixth field: the home.)
        account=$(exec getent passwd "$uid") || account=
        IFS=: read -r _ _ _ _ _ account _ <<<"$account"
        $noted && [ -n "$account" ] && [ "$(exec realpath -m "$account")" = "$home_real" ] && unnoted=true
        $unnoted || ! $replanned || { echo "Nothing is left to remove: another uninstall removed Morvel from $morvel_home since the question."; strict_worded=true; exit 0; }
        way_back back
        $unnoted || [ -n "$back" ] || stop "$none: nothing is left to remove here (where another user ran the set-up, run the uninstall as that user, in their own login)"
        $unnoted || stop "$none; nothing was removed" "$back"
    fi
    for path in "${home_files[@]}" "${caches[@]}"; do
        case ${clone_relation[$path]:-} in
            holds) holding+=("$morvel_home/$path") ;;
            in) lying+=("$morvel_home/$path"); [[ " ${plugins[*]} " != *" $path "* ]] || staying_plugins+=("$morvel_home/$path") ;;
            *) if [[ " ${caches[*]} " == *" $path "* ]]; then cache_go+=("$morvel_home/$path"); else go+=("$morvel_home/$path"); fi ;;
        esac
    done
    [ ${#holding[@]} -eq 0 ] || { listed text "${holding[@]}"; stays+=("$text stays: $your clone lies in it"); }
    if [ ${#lying[@]} -eq 1 ]; then listed text "${lying[@]}"; stays+=("$text stays: it lies in $your clone")
    elif [ ${#lying[@]} -gt 1 ]; then listed text "${lying[@]}"; stays+=("$text stay: they lie in $your clone"); fi
    # Whose each is, and what: by the shell's own tests, but for a link, whose owner find tells.
    for path in "$jack_store" "$jack_registry" "${old_locks[@]}"; do
        if [ -L "$path" ]; then links+=("$path")
        elif [ -e "$path" ]; then
            type_of[$path]=other owner_of[$path]=another
            [ ! -d "$path" ] || type_of[$path]=d
            [ ! -f "$path" ] || type_of[$path]=f
            [ ! -O "$path" ] || owner_of[$path]=$uid
        fi
    done
    [ ${#links[@]} -eq 0 ] || while read -r owner type path; do owner_of[$path]=$owner type_of[$path]=$type; done \
        < <(exec find "${links[@]}" -maxdepth 0 -printf '%U %y %p\n' 2>/dev/null)
    [ "${type_of[$jack_store]:-}" = d ] && [ "${owner_of[$jack_store]}" = "$uid" ] && ! $store_used && files+=("$jack_store")
    [ "${type_of[$jack_registry]:-}" = f ] && [ "${owner_of[$jack_registry]}" = "$uid" ] && ! $jack_runs && files+=("$jack_registry")
    for path in "${old_locks[@]}"; do
        if [ "${owner_of[$path]:-}" = "$uid" ]; then files+=("$path")
        elif [ -n "${owner_of[$path]:-}" ] && [ "$path" = "${old_locks[0]}" ]; then stays+=("$path stays: it is $(owner_name "$path")'s")
        fi
    done
    step home "${go[@]}"; step caches "${cache_go[@]}"
    step files "${files[@]}"; step outputs "${root_outputs[@]/#/$clone/}"
}
# PATH... as this user would type them, separated by blanks, into VAR.
listed() { # VAR PATH...
    local -n _listed=$1
    local path one
    _listed=
    for path in "${@:2}"; do shown one "$path" && _listed+=" $one"; done
    _listed=${_listed# }
}
# While another user's set-up relies on the machine's part, this user's lines go to the note.
# Each line goes marked with the record it came from, so that the last uninstall judges the
# packages of each record by that record's own "before" line.
plan_hand_over() {
    local line lines=() users
    local -A in_note=()
    for line in "${note_read[@]}"; do in_note[x$line]=1; done
    for line in "${record_read[@]}"; do
        line="from $hand_mark $line"
        [[ $line =~ ^from\ [^\ ]+\ (package|dependency|download|manual|locale|before)\  ]] && [ -z "${in_note[x$line]:-}" ] && lines+=("$line")
    done
    step hand_over "${lines[@]}"
    ! $noted || step unnote "user $uid"
    printf -v users '%s, ' "${others[@]}"
    stays+=("the packages, marks and locale that Morvel's set-ups added stay: the Morvel set-up of ${users%, } on this machine relies on them, and the last of those uninstalls removes them")
}
# The last user takes the note away, with its folder; an empty folder that a run killed left goes.
plan_note() {
    if [ -f "$note" ]; then step note "$note"
    elif $note_dir_empty && ! $note_dir_made; then step note_dir "$note_dir"; fi
}
# The recorded locales go, but those enabled or named; the archive with its last locale. The
# package locales stays while the machine uses a locale (its purge deletes settings and archive).
plan_locales() {
    local name normal why entry own=() go=()
    local -A have=() going=()
    locales_use=
    for name in "${locales_have[@]}"; do have[$name]=1; done
    for name in "${rec_locales[@]}"; do
        [ -n "${have[$name]:-}" ] || continue
        normal_locale normal "$name" && why=
        for entry in "${enabled[@]}"; do [ "$entry" != "$normal" ] || why="$locale_gen enables it"; done
        for entry in "${locale_settings[@]}"; do [ -n "$why" ] || [ "${entry#*$'\t'}" != "$normal" ] || why=${entry%%$'\t'*}; done
        if [ -n "$why" ]; then stays+=("the locale $name stays: $why"); else go+=("$name"); going[$name]=1; fi
    done
    for name in "${archive_holds[@]}"; do [ -n "${going[$name]:-}" ] || own+=("$name"); done
    step locales "${go[@]}"
    [ ${#go[@]} -eq 0 ] || [ ! -f "$archive" ] || [ ${#own[@]} -gt 0 ] || step archive "$archive"
    ! $default_set || locales_use="$default_locale sets the default locale"
    [ ${#own[@]} -eq 0 ] || [ -n "$locales_use" ] || locales_use="the locale archive holds ${own[*]}"
    [ ${#enabled[@]} -eq 0 ] || locales_use="$locale_gen enables ${enabled[*]}"
}
# The record's packages go as apt judges them, but those the user has since marked by hand (not
# these scripts, nor an interrupted purge) or put on hold, and those the machine uses. Those kept
# are marked as installed automatically; the marks the set-up took are put back.
plan_packages() {
    local name why entry candidates=() leftover=() used=() chosen=() holding=() purge=() needed=() recommended=() widened=()
    local manual_line=" ${rec_manuals[*]} " brought=" ${rec_brought[*]} " keep=() marks=() path still=() extra=() debs=() optional=()
    local -A unneeded=() needs_only=() by=() taken=() deb=()
    if [ ${#rec_packages[@]} -gt 0 ]; then
        # dpkg stopped midway leaves a journal that apt does not read: its answers would be wrong.
        [ -z "$dpkg_holder" ] || stop_reading "another apt or dpkg is running ($dpkg_holder): once it has ended,"
        ! compgen -G "$dpkg_dir/updates/[0-9]*" > /dev/null \
            || stop_reading "dpkg was interrupted (an apt or dpkg run stopped midway), so apt cannot tell what the packages need; mend with: ${sudo_}dpkg --configure -a"
    fi
    for name in "${rec_packages[@]}"; do
        why=
        [ -z "${config_changed[$name]:-}" ] || why="${config_changed[$name]} changed since the set-up"
        case ${pkg_state[$name]:-} in
            installed)
                [ -z "${on_hold[$name]:-}" ] || { holding+=("$name"); continue; }
                if [[ $brought == *" $name "* && $manual_line != *" $name "* ]] && [ -z "${auto_marked[$name]:-}${deselected[$name]:-}" ]; then
                    chosen+=("$name"); continue
                fi
                if [ "$name" = locales ] && [ -n "$locales_use" ]; then why=$locales_use
                elif [ "$name" = jackd2 ] && [ -e "$realtime" ]; then why="$realtime enables realtime priority"; fi
                [ -n "$why" ] || { candidates+=("$name"); continue; } ;;
            config-files) [ -n "$why" ] || { leftover+=("$name"); continue; } ;;
            *) continue ;;
        esac
        used+=("$name ($why)")
    done
    sort_array candidates
    # Of the candidates, those that apt's autoremove would take, by its own defaults, where these
    # alone are marked as installed automatically go. Of the rest, those that only what another
    # package recommends or suggests keeps go where only packages there before the set-up, which
    # did without them, do.
    if [ ${#candidates[@]} -gt 0 ]; then
        scratch_dir
        : > "$scratch/states"
        reading "apt-mark could not mark the packages on a scratch copy of its marks" \
            apt-mark -o Dir::State::extended_states="$scratch/states" auto "${candidates[@]}"
        autoremoved unneeded
        for name in "${candidates[@]}"; do if [ -n "${unneeded[$name]:-}" ]; then purge+=("$name"); else needed+=("$name"); fi; done
        [ ${#needed[@]} -eq 0 ] || autoremoved needs_only -o APT::AutoRemove::RecommendsImportant=false -o APT::AutoRemove::SuggestsImportant=false
        for name in "${needed[@]}"; do [ -z "${needs_only[$name]:-}" ] || optional+=("$name"); done
        [ ${#optional[@]} -eq 0 ] || recommended_by_new by "${optional[@]}"
        for name in "${needed[@]}"; do
            if [ -z "${needs_only[$name]:-}" ]; then still+=("$name")
            elif [[ ${by[$name]:-} == \?* ]]; then recommended+=("$name (${by[$name]#\?}: whether it was installed again since the set-up, dpkg's log no longer tells)")
            elif [ -n "${by[$name]:-}" ]; then recommended+=("$name (${by[$name]})")
            elif judged_by_before "$name"; then purge+=("$name")
            else recommended+=("$name"); fi
        done
        needed=("${still[@]}")
    fi
    # apt's own answer to the purge must take these and nothing else (purged, or only removed where
    # half installed): where it would take more, they stay; what has only its configuration files
    # left goes all the same. dpkg's purge removes nothing that another installed package needs.
    if [ ${#purge[@]} -gt 0 ]; then
        reading "apt-get could not tell what the purge removes" apt-get -s purge "${purge[@]}"
        while read -r entry name _; do [[ $entry != Purg && $entry != Remv ]] || taken[${name%%:*}]=1; done <<<"$out"
        for name in "${purge[@]}" "${leftover[@]}"; do unset "taken[$name]"; done
        extra=("${!taken[@]}")
        [ ${#extra[@]} -eq 0 ] || widened=("${purge[@]}") purge=()
    fi
    purge+=("${leftover[@]}")
    for name in "${rec_manuals[@]}"; do
        [ "${pkg_state[$name]:-}" = installed ] && [[ " ${rec_packages[*]} " != *" $name "* ]] && [ -z "${auto_marked[$name]:-}" ] && marks+=("$name")
    done
    for name in "${needed[@]}" "${recommended[@]%% *}" "${widened[@]}"; do [ -n "${auto_marked[$name]:-}" ] || keep+=("$name"); done
    # The set-up's downloads go, whatever keeps their packages: those the record names (a file
    # name, nothing else), and those of its packages, for records from before it named them.
    for name in "${rec_downloads[@]}"; do [[ $name != *.deb || $name == */* ]] || [ ! -f "$archives/$name" ] || deb[$archives/$name]=1; done
    for name in "${rec_packages[@]}"; do for path in "$archives/$name"_*.deb; do [ ! -f "$path" ] || deb[$path]=1; done; done
    debs=("${!deb[@]}")
    for name in purge debs keep marks extra; do sort_array "$name"; done
    step purge "${purge[@]}"; step downloads "${debs[@]}"
    step keep "${keep[@]}"; step marks "${marks[@]}"
    [ ${#needed[@]} -eq 0 ] || stays+=("kept, as other packages need them, and marked as installed automatically, so that they go with the last package that needs them: ${needed[*]}")
    [ ${#recommended[@]} -eq 0 ] || { printf -v why '%s, ' "${recommended[@]}"; stays+=("kept, as other installed packages recommend or suggest them (apt keeps those), and marked as installed automatically: ${why%, }"); }
    [ ${#widened[@]} -eq 0 ] || stays+=("kept, as apt's purge of them would remove ${extra[*]} too, and marked as installed automatically: ${widened[*]}")
    [ ${#chosen[@]} -eq 0 ] || stays+=("kept, as you have since installed them yourself: ${chosen[*]}")
    [ ${#holding[@]} -eq 0 ] || stays+=("kept, as you have put them on hold: ${holding[*]}")
    [ ${#used[@]} -eq 0 ] || { printf -v why '%s, ' "${used[@]}"; stays+=("kept, as the machine has come to use them since: ${why%, }"); }
}
# What apt's autoremove would take on the scratch marks, with OPTION..., into the set VAR.
autoremoved() { # VAR [OPTION...]
    local -n _set=$1
    local entry name
    reading "apt-get could not tell which packages are needed" apt-get -s -o Dir::State::extended_states="$scratch/states" "${@:2}" autoremove
    while read -r entry name _; do [ "$entry" != Remv ] || _set[${name%%:*}]=1; done <<<"$out"
}
# Of KEPT..., kept only as recommended or suggested, those that a package that stays and came
# since their record's set-up names (or those it keeps do), by any alternative or provider, into
# the set VAR: NAME=BY, or NAME=?BY where BY was there before that set-up and dpkg's log no longer
# tells whether it was installed again since. Each record's "before" line judges its own
# packages; one of those that dpkg's log shows installed since counts as new. Where the line does
# not say when the set-up's install began, the first install of one of its packages that the log
# shows tells.
recommended_by_new() { # VAR KEPT...
    local -n _found=$1
    local name group since lines= kept= logs=() n log
    local -A groups=() members=()
    for name in "${@:2}"; do
        kept+=$name$'\t'${rec_group[$name]:-}$'\n'
        for group in ${rec_group[$name]:-}; do groups[$group]=1; done
    done
    for name in "${!rec_group[@]}"; do for group in ${rec_group[$name]}; do members[$group]+=" $name"; done; done
    for group in "${!groups[@]}"; do
        since=
        [ -z "${group_time[$group]:-}" ] || printf -v since '%(%Y-%m-%d %H:%M:%S)T' "${group_time[$group]}"
        lines+=$group$'\t'$since$'\t'${group_before[$group]-?}$'\t'${members[$group]}$'\n'
    done
    # dpkg's logs, the oldest first: logrotate's compressed ones, the last uncompressed, the current.
    for ((n = 12; n >= 1; n--)); do for log in "$root/var/log/dpkg.log.$n.gz" "$root/var/log/dpkg.log.$n"; do [ ! -r "$log" ] || logs+=("$log"); done; done
    [ ! -r "$root/var/log/dpkg.log" ] || logs+=("$root/var/log/dpkg.log")
    if [[ " ${logs[*]}" == *.gz* ]]; then
        scratch_dir
        zcat -f -- "${logs[@]}" > "$scratch/dpkg.log" 2>/dev/null || true
        logs=("$scratch/dpkg.log")
    fi
    _found=()
    while IFS=$'\t' read -r name group; do [ -z "$name" ] || _found[$name]=$group; done < <(
        dpkg-query -W -f='${db:Status-Status}\t${Package}\t${Provides}\t${Depends}, ${Pre-Depends}, ${Recommends}, ${Suggests}\n' 2>/dev/null \
        | GROUPS_OF="$lines" KEPT="$kept" awk -v going=" ${purge[*]} " '
            function names(s, out,   n, i, w) { n = split(s, w, /[,|]/)
                for (i = 1; i <= n; i++) { gsub(/\([^)]*\)|\[[^]]*\]|<[^>]*>| /, "", w[i]); sub(/:.*/, "", w[i]); out[i] = w[i] } return n }
            # From ROOTS (a set), whatever of the group G of the kept they name, into by[G, NAME].
            function reach(g, roots, mark,   queue, q, h, pkg, n, r, i, m, c, j, from) {
                for (pkg in roots) queue[++q] = pkg
                for (h = 1; h <= q; h++) { pkg = queue[h]; n = names(refs[pkg], r)
                    for (i = 1; i <= n; i++) { m = split(r[i] provides[r[i]], c, " ")
                        for (j = 1; j <= m; j++) if ((c[j] in kept) && index(" " kept[c[j]] " ", " " g " ") && !((g, c[j]) in by)) {
                            from[c[j]] = (pkg in from) ? from[pkg] : pkg; by[g, c[j]] = mark from[c[j]]; queue[++q] = c[j] } } } }
            BEGIN { n = split(ENVIRON["KEPT"], l, "\n"); for (i = 1; i <= n; i++) if (split(l[i], f, "\t") >= 1 && f[1] != "") kept[f[1]] = f[2]
                    ng = split(ENVIRON["GROUPS_OF"], l, "\n")
                    for (i = 1; i <= ng; i++) { split(l[i], f, "\t"); gname[i] = f[1]; since[i] = f[2]; before[i] = f[3]; own[i] = f[4] } }
            # A log line: "DATE TIME ACTION PACKAGE:ARCH ...", an install where none was installed.
            !query { t = $1 " " $2; if (first == "") first = t
                     if ($3 == "install") { p = $4; sub(/:.*/, "", p); if (!(p in firstin)) firstin[p] = t; lastin[p] = t } next }
            $1 != "installed" { next }
            { refs[$2] = $4; n = names($3, pv); for (i = 1; i <= n; i++) if (pv[i] != "") provides[pv[i]] = provides[pv[i]] " " $2 }
            END {
                for (i = 1; i <= ng; i++) if (gname[i] != "") {
                    split("", roots); split("", unsure)
                    s = since[i]
                    if (s == "") { m = split(own[i], o, " "); for (j = 1; j <= m; j++) if ((o[j] in firstin) && (s == "" || firstin[o[j]] < s)) s = firstin[o[j]] }
                    sure = before[i] == "?" || (s != "" && first != "" && first <= s)
                    for (pkg in refs) {
                        if ((pkg in kept) || index(going, " " pkg " ")) continue
                        if (before[i] == "?" || !index(before[i], " " pkg " ") || ((pkg in lastin) && lastin[pkg] > s)) roots[pkg]
                        else if (!sure) unsure[pkg]
                    }
                    reach(gname[i], roots, "")
                    reach(gname[i], unsure, "?")
                }
                for (c in kept) { m = split(kept[c], o, " "); best = ""
                    for (j = 1; j <= m; j++) if ((o[j], c) in by) { w = by[o[j], c]; if (best == "" || (substr(best, 1, 1) == "?" && substr(w, 1, 1) != "?")) best = w }
                    if (best != "") print c "\t" best } }' "${logs[@]}" FS='\t' query=1 - || true)
}
# Whether every record that holds NAME says what was there before its set-up.
judged_by_before() { # NAME
    local group
    for group in ${rec_group[$1]:-}; do [ -n "${group_before[$group]+said}" ] || return 1; done
}
# The folders that were missing go once empty, the deepest first, those that hold the record with
# it; one that a program is in stays.
plan_folders() {
    local path go=() record=() at who
    for path in "${folders[@]/#/$morvel_home/}"; do
        if [ -n "${cwds[$path]:-}" ]; then shown at "$path" && process_words who "${cwds[$path]}" && stays+=("$at stays: a program is in it ($who)")
        elif [[ ${morvel_record%/*} == "$path" || ${morvel_record%/*} == "$path"/* ]]; then record+=("$path")
        else go+=("$path"); fi
    done
    sort_array go && sort_array record
    step folders "${go[@]}"
    [ ${#record_read[@]} -eq 0 ] && [ ! -f "$morvel_record" ] || step record "$morvel_record" "${record[@]}"
}
# What step KIND does to ITEM... (its own unless given): text, as listed, left and done; cmd, for
# bash (as root for root_kinds).
step_does() { # KIND [ITEM...]
    local -n all=items_$1
    local items=("${@:2}") path i deepest=() quoted words
    [ $# -gt 1 ] || items=("${all[@]}")
    for ((i = ${#items[@]} - 1; i >= 0; i--)); do deepest+=("${items[i]}"); done
    printf -v quoted ' %q' "${items[@]}"
    cmd="rm -rf --one-file-system --$quoted"
    case $1 in
        home) listed words "${items[@]}" && text="remove Morvel's files: $words" ;;
        caches) listed words "${items[@]}" && text="remove the caches $words" ;;
        files) text=
            for path in "${items[@]}"; do
                case $path in "$jack_store") text+=", $path (JACK's metadata store)" ;; "$jack_registry") text+=", $path (the JACK servers' registry)" ;;
                              *) text+=", $path (an earlier build's settings lock)" ;; esac
            done
            text="remove ${text#, }" ;;
        outputs) text="remove $outputs_said from the clone $clone (it stays: it is $clone_owner's)" ;;
        locales) text="delete the locale ${items[*]}" cmd="localedef --delete-from-archive ${items[*]}" ;;
        archive) text="remove the locale archive $archive, which holds no other locale" cmd="rm -f$quoted" ;;
        purge) text="purge the packages that the set-up installed: ${items[*]}" cmd="dpkg --purge ${items[*]}" ;;
        downloads) text="remove the downloaded files of the set-up's packages from $archives: ${items[*]##*/}" cmd="rm -f$quoted" ;;
        keep) text="mark the set-up's packages that stay as installed automatically: ${items[*]}" cmd="apt-mark auto ${items[*]}" ;;
        marks) text="put back the marks of installed automatically that the set-up took: ${items[*]}" cmd="apt-mark auto ${items[*]}" ;;
        hand_over) text="hand ${#items[@]} lines of your record over to the machine's note $note, for the last of its users"
            cmd="printf '%s\\n'$quoted >> $note" ;;
        unnote) text="take your line out of the machine's note $note" cmd="sed -i '/^user $uid\$/d' $note" ;;
        note) text="remove the machine's note $note, with its folder" cmd="rm $note && rmdir $note_dir" ;;
        note_dir) text="remove the empty folder $note_dir, which an earlier run left" cmd="rmdir $note_dir" ;;
        folders) listed words "${items[@]}" && text="remove these folders once empty, which were missing before the set-up: $words"
            printf -v quoted ' %q' "${deepest[@]}" && cmd="rmdir --ignore-fail-on-non-empty --$quoted 2>/dev/null || true" ;;
        record) shown words "$morvel_record" && text="remove the record of what the set-up added, $words"
            printf -v quoted ' %q' "${deepest[@]:0:${#deepest[@]}-1}" && cmd="finish_record$quoted" ;;
    esac
}
# What is left of step KIND's items, as read after it, into left.
step_left() { # KIND
    local -n all=items_$1
    local item out= line state
    local -A there=()
    left=()
    case $1 in
        locales) out=$(exec locale -a 2>/dev/null) ;; keep|marks) out=$(exec apt-mark showauto "${all[@]}" 2>/dev/null) ;;
        purge) while read -r state line; do [ "$state" = not-installed ] || out+=$line$'\n'; done < <(exec dpkg-query -W -f='${db:Status-Status} ${Package}\n' 2>/dev/null) ;;
        hand_over|unnote) [ ! -r "$note" ] || out=$(<"$note") ;; folders) return 0 ;;
    esac || out=
    while IFS= read -r line; do [ -z "$line" ] || there[$line]=1; done <<<"$out"
    for item in "${all[@]}"; do
        case $1 in
            locales|purge|unnote) [ -z "${there[$item]:-}" ] ;; keep|marks|hand_over) [ -n "${there[$item]:-}" ] ;;
            record) [ "$item" != "$morvel_record" ] || [ ! -e "$item" ] ;; *) [ ! -e "$item" ] && [ ! -L "$item" ] ;;
        esac || left+=("$item")
    done
}
step_at= waiting_for= waiting_kind=
# Does step N; where it fails or leaves items, stops, saying what failed, is done and is left.
execute() { # N
    local kind=${steps[$1]} code=0 cmd text left done=() item lines=()
    local -n items=items_$kind
    local -A remains=()
    step_does "$kind"
    [ "$kind" != purge ] || wait_for_dpkg
    # (env carries the setting through sudo; the umask is as_root's.)
    if [[ $kind =~ ^($root_kinds)$ ]]; then long "${root_prefix[@]}" env DEBIAN_FRONTEND=noninteractive bash -c "umask 022; $cmd" || code=$?
    elif [ "$kind" = record ]; then strict_defer; eval "$cmd" || code=$?; strict_signals
    else eval "$cmd" || code=$?; fi
    step_left "$kind"
    [ "$kind" != record ] || left=()
    for item in "${left[@]}"; do remains[$item]=1; done
    for item in "${items[@]}"; do [ -n "${remains[$item]:-}" ] || done+=("$item"); done
    case $kind in
        purge) lines=("${done[@]/#/package }" "${done[@]/#/dependency }") ;; locales) lines=("${done[@]/#/locale }") ;;
        marks) lines=("${done[@]/#/manual }") ;; downloads) lines=("${done[@]/#*\//download }") ;; hand_over) lines=("${done[@]#"from $hand_mark "}") ;;
        # (A folder line whose folder is gone is passed over; the record goes next.)
    esac
    [ ${#lines[@]} -eq 0 ] || unrecord "${lines[@]}"
    [ "$code" -ne 0 ] || [ ${#left[@]} -gt 0 ] || return 0
    [[ $kind =~ ^($root_kinds)$ || ${#left[@]} -eq 0 ]] || check_removable "${left[@]}" || true
    left_from "$1"
    step_does "$kind"
    [ "$code" -eq 0 ] || text+=" (exit $code)"
    stop "Failed during: $text" \
         "${done[*]:+Of it, done: ${done[*]##*/}. }Left to do: $left." \
         "The record keeps what is left: once that is mended, run the uninstall again to finish"
}
# What is left from step N on, its own as read now where its command has ended: "A; B", into left.
left_from() { # N
    local kind=${steps[$1]:-} i texts=() text cmd
    left=
    [ -n "$kind" ] || return 0
    if [ -n "$waiting_for" ] && kill -0 "$waiting_for" 2>/dev/null; then step_does "$kind"; texts+=("$text")
    else
        step_left "$kind"
        [ ${#left[@]} -eq 0 ] || { step_does "$kind" "${left[@]}"; texts+=("$text"); }
    fi
    for ((i = $1 + 1; i < ${#steps[@]}; i++)); do step_does "${steps[i]}"; texts+=("$text"); done
    text=
    [ ${#texts[@]} -eq 0 ] || printf -v text '%s; ' "${texts[@]}"
    left=${text%; }
}
# A command in the background, so that a signal is answered at once: work goes on, a WAIT ends.
# Its input is no terminal: sudo's use_pty would take Ctrl-C for the command alone.
long() { # [WAIT] COMMAND...
    local code=0 kind=work
    [ "$1" != WAIT ] || { kind=wait; shift; }
    "$@" < /dev/null &
    waiting_for=$! waiting_kind=$kind
    wait "$waiting_for" || code=$?
    waiting_for= && return "$code"
}
# Interrupted (Ctrl-C, a hang-up, kill): what is done and left, and what still runs.
interrupted() {
    [ -n "$strict_signal" ] || return 0
    strict_worded=true
    [ -z "$waiting_for" ] || [ "$waiting_kind" != wait ] || { kill "$waiting_for" 2>/dev/null || true; waiting_for=; }
    ! $asking || echo >&2
    if [ -z "$step_at" ]; then echo "The uninstall was interrupted ($strict_signal); nothing was removed" >&2; return 0; fi
    left_from "$step_at"
    [ -n "$left" ] || { echo "The uninstall was interrupted ($strict_signal) as it ended: every step it listed was done" >&2; return 0; }
    echo "The uninstall was interrupted ($strict_signal); left to do: $left." >&2
    [ -z "$waiting_for" ] || ! kill -0 "$waiting_for" 2>/dev/null \
        || echo "What it had started goes on (process $waiting_for): let it end before the next run." >&2
    echo "The record keeps what is left: run the uninstall again to finish" >&2
}
at_exit interrupted
act() { for step_at in "${!steps[@]}"; do execute "$step_at"; done; step_at=${#steps[@]}; }
# Another apt or dpkg that holds dpkg's lock is waited for a while, not failed at once.
wait_for_dpkg() {
    local i holder
    for ((i = 0; i < 240; i++)); do
        lock_holder holder "$dpkg_dir/lock-frontend" "$dpkg_dir/lock"
        [ -n "$holder" ] || return 0
        [ "$i" -ne 0 ] || echo "waiting for another apt or dpkg ($holder), which holds dpkg's lock" >&2
        long WAIT sleep 0.5
    done
}
# The lines this run read are done; the record goes with its FOLDER..., unless lines came since.
finish_record() { # FOLDER...
    local line at folder folders=()
    local -A done=()
    for line in "${record_read[@]}"; do done[x$line]=1; done
    [ ! -f "$morvel_record" ] || while IFS= read -r line || [ -n "$line" ]; do
        [ -z "$line" ] || [ -n "${done[x$line]:-}" ] || {
            unrecord "${record_read[@]}"
            shown at "$morvel_record"
            stays+=("the record $at stays with the lines added to it since the question: run the uninstall again for them")
            return 0
        }
    done < "$morvel_record"
    # (rm -d removes the folders only once empty; one replaced by a link since stays.)
    for folder; do [ ! -d "$folder" ] || [ -L "$folder" ] || folders+=("$folder"); done
    rm -df -- "$morvel_record" "${folders[@]}" 2>/dev/null || true
}
# Whether the plan changes what needs root.
machine_changes() { [[ " ${steps[*]} " =~ \ ($root_kinds)\  ]]; }
# Nothing goes while a program uses or is in what goes whole, or where rm could not remove it.
check() {
    local use real=() running item pid kind what at who nothing="then run the uninstall again; nothing was removed"
    [ ${#items_home[@]} -eq 0 ] || [ ! -s "$held" ] || mapfile -t real < <(exec realpath -m -- "${items_home[@]}")
    in_use use "${real[@]}" "${items_caches[@]}" "$morvel_record" "${items_outputs[@]}"
    IFS=$'\t' read -r item pid kind what <<<"$use"
    [ -z "$use" ] || { shown at "$what"; process_words who "$pid"; }
    [ -z "$use" ] || [ "$kind" = folder ] || [[ " ${real[*]} " != *" $item "* ]] \
        || stop "Morvel is running (a program uses $at: $who): quit it, $nothing"
    running=${morvel_running[0]:-}
    [ -z "$running" ] || stop "Morvel is running (process ${running%%$'\t'*}, ${running#*$'\t'}): quit it, $nothing"
    [ "$kind" != folder ] || stop "a program is in $at ($who): leave that folder or quit the program, $nothing"
    [ -z "$use" ] || stop "a program uses $at ($who): quit it, $nothing"
    check_removable "${items_home[@]}" "${items_caches[@]}" "${items_files[@]}" "${items_outputs[@]}" "$morvel_record" || stop "$nothing"
}
# The steps, with what stays and the clone, into the lines shown_lines; or the items that KNOWN
# ("KIND ITEM") lacks, but for what keeps instead of removing (a kept package's mark, lines handed
# to the note).
declare -A nothing_known=()
show() { # [KNOWN]
    local -n known=${1:-nothing_known}
    local kind item new text cmd at line
    shown_lines=()
    for kind in "${steps[@]}"; do
        [ -z "${1:-}" ] || [[ " keep hand_over unnote " != *" $kind "* ]] || continue
        local -n items=items_$kind
        new=()
        for item in "${items[@]}"; do [ -n "${known[$kind $item]:-}" ] || new+=("$item"); done
        unset -n items
        [ ${#new[@]} -eq 0 ] || { step_does "$kind" "${new[@]}"; shown_lines+=("  $text"); }
        [ "$kind" != home ] || [[ " ${new[*]} " != *" $morvel_home/Morvel "* ]] \
            || { shown at "$morvel_home/Morvel"; shown_lines+=("    ($at with your own presets, shapes and wave tables: copy what you want to keep first)"); }
    done
    [ -z "${1:-}" ] || return 0
    if [ ${#record_read[@]} -eq 0 ] && [ ! -f "$morvel_record" ] && ! $unnoted; then
        if $clone_mine; then shown_lines+=("  (no record of the packages that the set-up installed: a set-up before the record; none is purged)")
        else shown_lines+=("  (no record in $morvel_home of packages that a set-up installed: none is purged)"); fi
    fi
    for line in "${stays[@]}"; do shown_lines+=("  ($line)"); done
    ! $clone_mine || shown_lines+=("  (not the clone $clone_shown: it stays as you made it)")
}
# Asks QUESTION; a no stops the run.
asking=false
ask() { # QUESTION
    local answer=
    printf '%s [y/N] ' "$1"
    asking=true && read -r answer || true
    asking=false && [[ $answer =~ ^[yY] ]] || { echo "nothing was removed"; exit 1; }
}
# Where root cannot be had: the commands of the steps that need it, for an administrator; a stop.
administrator_lines() {
    local kind lines=() cmd text
    for kind in "${steps[@]}"; do [[ ! $kind =~ ^($root_kinds)$ ]] || { step_does "$kind"; lines+=("    $cmd"); }; done
    echo "Root or sudo is needed for the packages, their marks, the locale and the machine's note; ask an administrator to run" >&2
    stop "${lines[@]}" "then run the uninstall again; nothing was removed"
}
# What was done, step by step; what stays; whether Morvel is gone from where hosts look; the clone.
report() {
    local kind back text cmd words room
    echo "Done:"
    for kind in "${steps[@]}"; do [ "$kind" = record ] && [ -e "$morvel_record" ] || { step_does "$kind"; echo "  $text"; }; done
    [ ${#stays[@]} -eq 0 ] || printf '%s\n' "${stays[@]}"
    if [ ${#staying_plugins[@]} -gt 0 ]; then
        listed words "${staying_plugins[@]}"
        if [ ${#staying_plugins[@]} -eq 1 ]; then text="plug-in $words stays where hosts look, as it lies"
        else text="plug-ins $words stay where hosts look, as they lie"; fi
        echo "Morvel's $text in your clone."
    elif [ ${#items_home[@]} -gt 0 ] && ! $clone_mine; then
        echo "Morvel is removed from $morvel_home. A host that had found it there reports it missing until its next plug-in scan."
    elif [ ${#items_home[@]} -gt 0 ]; then
        echo "Morvel is removed. A host that had found it reports it missing until its next plug-in scan."
    elif [ ${#home_files[@]} -gt 0 ]; then
        echo "Morvel's files stay where they lie in your clone."
    elif $unnoted; then
        echo "$morvel_home held no Morvel set-up: your line is taken out of the machine's note, $note."
    fi
    $clone_mine || return 0
    # Root's outputs, which a set-up through sudo left, go with root's own uninstall first.
    way_back back
    [ -z "$back" ] || echo "$back"
    clone_room room
    echo "Your clone $clone_shown stays as you made it; it takes $room."
    echo "To remove it too${back:+, after that}: rm -rf $clone_shown"
}
# The clone's room, into VAR: "890 MB: the source 170 MB and build/ 720 MB" (du counts build/
# first).
clone_room() { # VAR
    local -n _room=$1
    local what=("$clone") sizes=() size total=0 texts=()
    [ ! -d "$clone/build" ] || what=("$clone/build" "$clone")
    while read -r size _; do sizes+=("$size"); total=$((total + size)); done < <(exec du -skx -- "${what[@]}" 2>/dev/null)
    for size in "$total" "${sizes[@]}"; do
        if [ "$size" -ge 1048576 ]; then texts+=("$((size / 1048576)).$((size * 10 / 1048576 % 10)) GB")
        elif [ "$size" -ge 1024 ]; then texts+=("$(((size + 512) / 1024)) MB")
        else texts+=("$size kB"); fi
    done
    _room="${texts[0]}${texts[2]:+: the source ${texts[2]} and build/ ${texts[1]}}"
}
# After the answer, the plan is made again under the note's lock; what it does besides is asked for.
replanned=false
main() {
    local -A agreed=()
    local kind item
    check_owner; clean_scratch
    read_all; plan; check
    [ ${#warnings[@]} -eq 0 ] || printf '%s\n' "${warnings[@]}" >&2
    echo "This uninstall will:"
    show
    printf '%s\n' "${shown_lines[@]}"
    ask "Remove all this?"
    while :; do
        for kind in "${steps[@]}"; do local -n items=items_$kind; for item in "${items[@]}"; do agreed[$kind $item]=1; done; unset -n items; done
        ! machine_changes || find_root || administrator_lines
        lock_note
        replanned=true
        read_all; plan
        show agreed
        [ ${#shown_lines[@]} -gt 0 ] || break
        unlock_machine_note
        echo "Since the question, the machine changed (the record, the machine's note, the packages or the settings); the uninstall would now also:"
        printf '%s\n' "${shown_lines[@]}"
        ask "Remove these too?"
    done
    ! machine_changes || find_root || administrator_lines
    check; act; report
}
# The note's lock, where there is a note or the machine changes; waited for naming who holds it.
lock_note() {
    [ -d "$note_dir" ] || { machine_changes && [ "$root_asked" = 0 ]; } || return 0
    note_wait_hint="; Ctrl-C stops the wait"
    lock_machine_note long WAIT || stop "could not take the lock of the machine's note $note_dir ($note_problem); nothing was removed"
}
# Sourced (as the tests do), it only defines what it does.
[ "${BASH_SOURCE[0]}" != "$0" ] || { main "$@"; exit; }
