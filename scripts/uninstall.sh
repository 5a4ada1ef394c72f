#!/usr/bin/env bash
# Removes what Morvel's scripts made for the user who ran the set-up, and nothing else: Morvel's
# files in the home (~/Morvel whole, with the presets, shapes and wave tables saved there); JACK's
# store and registry in /dev/shm where nothing uses them, and earlier builds' settings locks in
# /var/tmp; and what the record (scripts/record.sh) says the scripts added: the caches, the
# folders that were missing (once empty), the packages with their downloads, the de_DE.UTF-8
# locale (and the locale archive it leaves empty), and the marks of installed by hand, put back.
# What the machine has come to use since stays, named (a package another needs, marked as
# installed automatically; one the user asked for by name since; one whose configuration
# changed; locales and the locale while the machine's settings use them), and so does all of
# the machine's part while another user's set-up relies on it (the machine's note: this user's
# lines go there, for the last of those users' uninstall). The clone stays, and so does a place
# that holds it or lies in it, judged by the file system; a link or mount in the clone that
# leads to the home, to a folder that holds it or to one the set-up installs into is no part of
# the clone. Runs only as the clone's owner in their own home (root on another's clone that
# holds root's outputs from a set-up through sudo removes root's set-up and those outputs).
# Its steps (main): read, plan, check, show, ask; then, under the machine's note's lock, read
# and plan again, asking again for what the new plan removes besides; act on that plan alone;
# report. A reading that fails, a program that uses what goes, or a place that rm could not
# remove whole stops it before anything changes, naming the mend; interrupted, or where a step
# fails, it says at once what is left, which the record keeps for the next run.
# MORVEL_SYSTEM_ROOT: a folder that stands for / (the tests'). Sourced, it only defines functions.
scripts=${BASH_SOURCE[0]%/*}
[ "$scripts" != "${BASH_SOURCE[0]}" ] || scripts=.
source "$scripts/strict.sh"
clone=$(cd "$scripts/.." && pwd -P)
source "$clone/scripts/record.sh"
source "$clone/scripts/clone-owner.sh"
root=${MORVEL_SYSTEM_ROOT:-}
proc=$root/proc
if [ -d "$morvel_home" ]; then home_real=$(cd "$morvel_home" && pwd -P); else home_real=$(realpath -m "$morvel_home"); fi
uid=$EUID
source "$clone/scripts/removal.sh"
jack_store=$root/dev/shm/jack_db-$uid jack_registry=$root/dev/shm/jack-shm-registry
old_locks=("$root/var/tmp/propertyFileLock-$uid" "$root/var/tmp/propertyFileLock")
archive=$root/usr/lib/locale/locale-archive archives=$root/var/cache/apt/archives dpkg_dir=$root/var/lib/dpkg ucf=$root/var/lib/ucf
locale_gen=$root/etc/locale.gen default_locale=$root/etc/default/locale environment=$root/etc/environment
realtime=$root/etc/security/limits.d/audio.conf plugins=(.vst3/Morvel.vst3 .vst/Morvel.so .lv2/Morvel.lv2)
LC_COLLATE=C
# The run's scratch files (apt's scratch marks), and the folder made for the note's lock where no
# note came into it, gone however it ends.
scratch=
at_exit '[ -z "$scratch" ] || rm -rf "$scratch"; ! $note_dir_made || [ -e "$morvel_machine_note" ] || as_root rmdir "${morvel_machine_note%/*}" 2>/dev/null || true'

# The clone is this user's, or another's that root's set-up through sudo left outputs in.
clone_mine=true root_outputs=() outputs_said= clone_shown=
check_owner() {
    ! [ -O "$clone" ] && [ "$EUID" -eq 0 ] && mapfile -t root_outputs < <(outputs_of 0)
    if [ ${#root_outputs[@]} -gt 0 ]; then
        clone_mine=false outputs_said=$(outputs_text 0)
        require_home_owner "the uninstall" "nothing was removed"
    else
        require_clone_owner "the uninstall" "nothing was removed"
        tilde_home=$morvel_home tilde_real=$home_real
    fi
    clone_shown=$(shown "$clone")
}

# A stop before anything changed; one of a reading that failed, or that found what must be mended.
stop() { printf '%s\n' "$@" >&2; strict_worded=true; exit 1; }
stop_reading() { stop "$@" "then run the uninstall again; nothing was removed"; }
# Whether DIR, where it exists, and FILE in it may be read.
readable() { [ ! -d "$1" ] || { [ -r "$1" ] && [ -x "$1" ] && { [ ! -e "$2" ] || [ -r "$2" ]; }; }; } # DIR FILE

# The machine's note (scripts/record.sh): its lines, the other users noted (by name; by number
# where the lookup fails, as with a directory service down, but for getent's 2, no such user),
# and whether this user is.
read_note() {
    local dir=${morvel_machine_note%/*} line entry code
    note_read=() others=() noted=false
    readable "$dir" "$morvel_machine_note" \
        || stop_reading "The machine's note $morvel_machine_note cannot be read (an earlier set-up made it under a strict umask); mend with: sudo chmod -R a+rX $dir"
    [ ! -f "$morvel_machine_note" ] || mapfile -t note_read < "$morvel_machine_note"
    for line in "${note_read[@]}"; do
        [[ $line == "user "* ]] || continue
        [ "${line#user }" != "$uid" ] || { noted=true; continue; }
        code=0
        entry=$(getent passwd "${line#user }") || code=$?
        if [ "$code" -eq 0 ] && [ -n "${entry%%:*}" ]; then others+=("${entry%%:*}")
        elif [ "$code" -ne 2 ]; then others+=("user ${line#user }"); fi
    done
}

# The record as read (its lines are taken out once done), and its names by kind, each once, with
# the lines that users before handed over to the note where this is the last one.
read_record() {
    local dir=${morvel_record%/*} line kind value mend= lines
    local -A seen=()
    record_read=() rec_packages=() rec_brought=() rec_manuals=() rec_downloads=() rec_locales=() rec_folders=()
    if ! readable "$dir" "$morvel_record"; then
        { [ -O "$dir" ] && { [ ! -e "$morvel_record" ] || [ -O "$morvel_record" ]; }; } || mend="sudo chown -R $(chown_spec) $(shown "$dir") && "
        stop_reading "The record of what the set-up added, $(shown "$morvel_record"), cannot be read; mend with: ${mend}chmod -R u+rwX $(shown "$dir")"
    fi
    [ ! -f "$morvel_record" ] || mapfile -t record_read < "$morvel_record"
    lines=("${record_read[@]}")
    [ ${#others[@]} -gt 0 ] || lines+=("${note_read[@]}")
    for line in "${lines[@]}"; do
        kind=${line%% *} value=${line#* }
        [ -n "$kind" ] && [ "$kind" != "$line" ] && [ -n "$value" ] && [ -z "${seen[$kind $value]:-}" ] || continue
        seen[$kind $value]=1
        case $kind in
            dependency|package) [ "$kind" = package ] || rec_brought+=("$value")
                [ -n "${seen[pkg $value]:-}" ] || rec_packages+=("$value")
                seen[pkg $value]=1 ;;
            manual|download|locale|folder) local -n list=rec_${kind}s; list+=("$value"); unset -n list ;;
        esac
    done
}

# What dpkg holds of each package (installed, wholly or in part, or config-files), those it holds
# selected for removal (an interrupted purge's), apt's marks of installed automatically, and of
# the record's packages, a configuration file of each that changed since (conffiles and ucf's).
declare -A pkg_state=() deselected=() auto_marked=() config_changed=()
read_packages() {
    local out status want name path sum present=() files=()
    local -A want_sum=() owner=() mine=() ucf_sum=()
    pkg_state=() deselected=() auto_marked=() config_changed=()
    [ ${#others[@]} -eq 0 ] && [ $((${#rec_packages[@]} + ${#rec_manuals[@]})) -gt 0 ] || return 0
    read_lock_holders dpkg
    out=$(dpkg-query -W -f='${db:Status-Status} ${db:Status-Want} ${Package}\n') \
        || stop_reading "dpkg-query could not list the packages (exit $?)"
    while read -r status want name; do
        case $status in
            not-installed|'') ;; config-files) pkg_state[$name]=config-files ;;
            *) pkg_state[$name]=installed; [ "$want" = install ] || [ "$want" = hold ] || deselected[$name]=1 ;;
        esac
    done <<<"$out"
    out=$(apt-mark showauto) || stop_reading "apt-mark could not list the packages installed automatically (exit $?); mend with: ${sudo_}apt-get --fix-broken install"
    while read -r name; do [ -z "$name" ] || auto_marked[$name]=1; done <<<"$out"
    for name in "${rec_packages[@]}"; do [ -z "${pkg_state[$name]:-}" ] || present+=("$name"); done
    [ ${#present[@]} -gt 0 ] || return 0
    out=$(dpkg-query -W -f='${Package}\n${Conffiles}\n' "${present[@]}") || stop_reading "dpkg-query could not list the configuration files (exit $?)"
    while read -r path sum status; do # (a package's line, its conffiles', and empty lines)
        if [ -z "$path" ]; then continue
        elif [ -z "$sum" ]; then name=$path mine[$name]=1
        elif [ "$sum" != newconffile ] && [ "$status" != obsolete ]; then want_sum[$path]=$sum owner[$path]=$name; fi
    done <<<"$out"
    if [ -f "$ucf/registry" ] && [ -f "$ucf/hashfile" ]; then
        while read -r sum path; do [ -z "$path" ] || ucf_sum[$path]=$sum; done < "$ucf/hashfile"
        while read -r name path; do
            [ -z "${mine[$name]:-}" ] || [ -z "${ucf_sum[$path]:-}" ] || want_sum[$path]=${ucf_sum[$path]} owner[$path]=$name
        done < "$ucf/registry"
    fi
    for path in "${!want_sum[@]}"; do [ ! -r "$root$path" ] || files+=("$root$path"); done
    [ ${#files[@]} -gt 0 ] || return 0
    out=$(md5sum -- "${files[@]}") || stop_reading "md5sum could not read the configuration files (exit $?)"
    while read -r sum path; do
        path=${path#"$root"}
        [ "$sum" = "${want_sum[$path]}" ] || config_changed[${owner[$path]}]=$path
    done <<<"$out"
}

# The locales that /etc/locale.gen enables; what a login takes from /etc/default/locale and
# /etc/environment (pam_env reads both, and skips "export"), "FILE<TAB>NAME<TAB>VALUE" each, for
# LANG and LC_* the locale it names; the locales that exist, and those in the archive.
read_locales() {
    local file line first name value out
    local setting='^[[:space:]]*(export[[:space:]]+)?([A-Za-z_][A-Za-z0-9_]*)=["'"'"']?([^"'"'"'[:space:]]*)'
    enabled=() login_settings=() locales_have=() archive_holds=()
    [ ${#others[@]} -eq 0 ] && { [ ${#rec_locales[@]} -gt 0 ] || [[ " ${rec_packages[*]} " == *" locales "* ]]; } || return 0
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
            name=${BASH_REMATCH[2]} value=${BASH_REMATCH[3]}
            [[ ! $name =~ ^(LANG|LC_[A-Z_]+)$ ]] || normal_locale value "$value"
            login_settings+=("$file"$'\t'"$name"$'\t'"$value")
        done < "$file"
    done
    out=$(locale -a) || stop_reading "locale -a could not list the locales (exit $?)"
    mapfile -t locales_have <<<"$out"
    [ ! -f "$archive" ] || out=$(localedef --list-archive) || stop_reading "localedef could not list the locale archive $archive (exit $?)"
    [ ! -f "$archive" ] || [ -z "$out" ] || mapfile -t archive_holds <<<"$out"
}
# A locale's name as localedef lists it (de_DE.UTF-8 is de_DE.utf8), into VAR.
normal_locale() { # VAR NAME
    local name=$2 rest=${2#*.}
    [[ $name != *.* ]] || name=${name%%.*}.${rest,,}
    printf -v "$1" '%s' "${name//-/}"
}

# Morvel's files, the caches and the record's folders that are in the home, by path below it;
# which of those that go whole hold the clone or lie in it; warnings of bad folder lines.
declare -A clone_relation=()
read_home() {
    local path i lines=() resolved=()
    home_files=() caches=() folders=() warnings=() clone_relation=()
    for path in "${morvel_home_files[@]}"; do
        [ ! -e "$morvel_home/$path" ] && [ ! -L "$morvel_home/$path" ] || home_files+=("$path")
    done
    # A folder line names a folder inside the home: not absolute, nor led out by .. or a link.
    lines=("${rec_folders[@]}")
    [ ${#lines[@]} -eq 0 ] || mapfile -t resolved < <(realpath -m -- "${lines[@]/#/$home_real/}")
    for i in "${!lines[@]}"; do
        path=${lines[$i]}
        if [[ $path == /* || ${resolved[$i]} != "$home_real"/* ]]; then
            warnings+=("warning: the record's line \"folder $path\" names no folder inside $morvel_home: it is ignored")
        elif [ -d "$morvel_home/$path" ]; then
            if [[ " ${morvel_home_caches[*]} " == *" $path "* ]]; then caches+=("$path"); else folders+=("$path"); fi
        fi
    done
    local whole=("${home_files[@]}" "${caches[@]}") relation n
    while read -r relation n; do [ -z "$relation" ] || clone_relation[${whole[$n]}]=$relation; done <<<"$(clone_places "${whole[@]/#/$morvel_home/}")"
}

# Of the places PATH..., those that hold the clone and those that lie in it, by device and inode,
# which neither a link nor a bind mount hides: "holds N" or "in N" a line each. The clone's tree
# is walked into its mounts and links (build/ on a disk of its own, or linked to a scratch
# folder), but not into the home, a folder that holds it, one the set-up installs into or a place
# that goes: a link or mount that leads there is no part of the clone.
clone_places() { # PATH...
    [ $# -gt 0 ] || return 0
    local i dir=$home_real path outside=() own
    local -A seen=()
    while outside+=(-o -samefile "${dir:-/}") && [ -n "$dir" ] && [ "$dir" != / ]; do dir=${dir%/*}; done
    for path in "${morvel_home_files[@]%/*}" "${morvel_home_caches[@]}" "$@"; do
        [[ $path == /* ]] || path=$morvel_home/$path
        [ -n "${seen[$path]:-}" ] || ! [ -d "$path" ] || [ -L "$path" ] || outside+=(-o -samefile "$path")
        seen[$path]=1
    done
    own=$(stat -c '%d:%i' -- "$clone")
    { find -L "$clone" \( -false "${outside[@]}" \) -prune -o -printf 'T\t%D:%i\0' 2>/dev/null || true
      for ((i = 0; i < $#; i++)); do printf 'N\t%s\t%s\0' "$i" "${@:i+1:1}"; done
      # Each place as it is (a link not followed), and its folders but those behind a link.
      find "$@" -maxdepth 0 -printf 'P\t%D:%i\t%p\0' 2>/dev/null || true
      find "$@" -xdev -type d -printf 'D\t%D:%i\t%H\0' 2>/dev/null || true
    } | awk -v RS='\0' -F'\t' -v clone="$own" '
        function rest(   s) { s = $0; sub(/^[^\t]*\t[^\t]*\t/, "", s); return s }
        $1 == "T" { tree[$2]; next } $1 == "N" { number[rest()] = $2; next }
        $1 == "P" { place[number[rest()]] = $2; next }
        $1 == "D" && $2 == clone && !held[number[rest()]]++ { print "holds " number[rest()] }
        END { for (i in place) if (!(i in held) && place[i] in tree) print "in " i }'
}

# What the processes this user may see hold and where they are, this run aside ($held, as
# removal.sh reads it); this user's Morvel programs, "PID<TAB>PATH" each (the app and morvel-host
# by name, any program with a Morvel plug-in loaded); their names; whether a JACK server runs.
note_holder= dpkg_holder=
declare -A process_name=()
read_processes() {
    local pid kind path lines
    morvel_running=() jack_runs=false process_name=()
    # (Without the note's lock, which would make the readers look as if they held it.)
    lines=$({ [ -z "$note_lock" ] || exec {note_lock}<&-; } && cd "$proc" 2>/dev/null && {
        grep -Hs '' [0-9]*/maps [0-9]*/comm
        find [0-9]*/fd [0-9]*/cwd [0-9]*/exe -maxdepth 1 -type l -printf '%p\t%U\t%l\n' 2>/dev/null
    } | awk -v me="$$" -v uid="$uid" '
        { pid = $0; sub(/\/.*/, "", pid) } pid == me { next }
        /^[0-9]+\/comm:/ { name = $0; sub(/^[^:]*:/, "", name); print pid "\tname\t" name; if (name == "jackd" || name == "jackdbus") print "0\tjack\t"; next }
        /^[0-9]+\/maps:/ { p = $0; if (!sub(/^[^:]*:[^ ]+ [^ ]+ [^ ]+ [^ ]+ [^ ]+ +/, "", p) || p !~ /^\//) next
                           sub(/ \(deleted\)$/, "", p); file[pid "\t" p]; if (p ~ /\/(lib)?Morvel\.so$/) plugin[pid] = p; next }
        { split($0, f, "\t"); link = f[1]; owner[pid] = f[2]; p = substr($0, length(f[1]) + length(f[2]) + 3); sub(/ \(deleted\)$/, "", p)
          if (p !~ /^\//) next
          if (link ~ /\/cwd$/) print pid "\tfolder\t" p
          else if (link ~ /\/exe$/) { if (p ~ /\/(Morvel|morvel|morvel-host)$/) program[pid] = p }
          else file[pid "\t" p] }
        END { for (k in file) { split(k, f, "\t"); print f[1] "\tfile\t" substr(k, length(f[1]) + 2) }
              for (p in program) if (owner[p] == uid) print p "\tmorvel\t" program[p]
              for (p in plugin) if (owner[p] == uid && !(p in program)) print p "\tmorvel\t" plugin[p] }') || true
    held=
    while IFS=$'\t' read -r pid kind path; do
        case $kind in
            name) process_name[$pid]=$path ;; jack) jack_runs=true ;; morvel) morvel_running+=("$pid"$'\t'"$path") ;;
            file|folder) held+=$pid$'\t'$kind$'\t'$path$'\n' ;;
        esac
    done <<<"$lines"
}
# The process that holds the note's lock or dpkg's: the one /proc/locks names (by device, as
# major:minor in hex, and inode), or, where that one has ended (flock(1) took it for its shell),
# one that holds the file open; "PID", "?" where none can be seen, or nothing.
read_lock_holders() { # note|dpkg
    local files=("$dpkg_dir/lock-frontend" "$dpkg_dir/lock") lines name dev ino id pid kind file= holder waiters= _
    local -A file_of=()
    [ "$1" = dpkg ] || files=("${morvel_machine_note%/*}")
    printf -v "$1_holder" '%s' ''
    [ -r "$proc/locks" ] || return 0
    lines=$(stat -L -c '%n %d %i' -- "${files[@]}" 2>/dev/null) || true
    [ -n "$lines" ] || return 0
    while read -r name dev ino; do
        printf -v id '%02x:%02x:%s' $(((dev >> 8) & 0xfff | ((dev >> 32) & ~0xfff))) $(((dev & 0xff) | ((dev >> 12) & ~0xff))) "$ino"; file_of[$id]=$name
    done <<<"$lines"
    while read -r _ kind _ _ pid id _; do # (a waiter's line, "->" first, has its process where id is)
        if [ "$kind" = "->" ]; then waiters+=" $id "; elif [ -z "$file" ] && [ -n "${file_of[$id]:-}" ]; then file=${file_of[$id]} holder=$pid; fi
    done < "$proc/locks"
    [ -n "$file" ] || return 0
    pid=$holder; [ -e "$proc/$pid" ] || pid=$(awk -F'\t' -v f="$file" -v me="$$" -v w="$waiters" '$2 == "file" && $3 == f && $1 != me && !index(w, " " $1 " ") { print $1; exit }' <<<"$held")
    printf -v "$1_holder" '%s' "${pid:-?}"
}
# "process PID, NAME", and whose where another user's.
process_words() { # PID
    [ "$1" != "?" ] || { echo "a process"; return; }
    local words="process $1, ${process_name[$1]:-$(cat "$proc/$1/comm" 2>/dev/null || echo unknown)}" owner
    owner=$(stat -L -c '%u %U' "$proc/$1" 2>/dev/null) || owner=
    [ -z "$owner" ] || [ "${owner%% *}" = "$uid" ] || words+=", ${owner#* }'s"
    printf '%s\n' "$words"
}

# All that the plan is made from, read anew.
read_all() { read_processes; read_note; read_record; read_packages; read_locales; read_home; }

# The plan, from the readings. What goes: home_go and caches_go (below the home), folders (once
# empty), files_go (JACK's, the locks, root's outputs); the machine's part: locales_go,
# archive_go, purge, debs (downloads), to_auto (to mark as installed automatically: kept, those
# other packages need, and marks, those the set-up had marked by hand), note_change (none,
# hand-over with hand_over's lines, remove), unnoted (this user's line goes); stays, why what
# stays stays; and removals, a key for each removal, to tell what a later plan removes besides.
plan() {
    home_go=() caches_go=() files_go=() stays=() locales_go=() archive_go=false purge=() kept=() chosen=()
    to_auto=() marks=() debs=() hand_over=() note_change=none unnoted=false removals=() staying_plugins=()
    local path name why entry file setting value places your=your lying=() holding=() used=()
    $clone_mine || your=the
    # A home that holds neither the record nor any of Morvel's files holds no set-up: a wrong
    # HOME, or the user's that a set-up through sudo left out. Where the machine's note names
    # this user and this is their own home, they removed Morvel by hand: their line goes.
    if $clone_mine && [ ${#record_read[@]} -eq 0 ] && [ ! -f "$morvel_record" ] && [ ${#home_files[@]} -eq 0 ]; then
        local back account none="$morvel_home holds no Morvel set-up (no record of one and none of Morvel's files)"
        account=$(getent passwd "$uid" | cut -d: -f6 || true)
        $noted && [ -n "$account" ] && [ "$(realpath -m "$account")" = "$home_real" ] && unnoted=true
        back=$(way_back)
        $unnoted || [ -n "$back" ] || stop "$none: run the uninstall as the user who ran the set-up, in their own login; nothing was removed"
        $unnoted || stop "$none; nothing was removed" "$back"
    fi
    # What goes whole stays where it holds the clone or lies in it.
    for path in "${home_files[@]}" "${caches[@]}"; do
        case ${clone_relation[$path]:-} in
            holds) holding+=("$path") ;;
            in) lying+=("$path"); [[ " ${plugins[*]} " != *" $path "* ]] || staying_plugins+=("$path") ;;
            *) if [[ " ${caches[*]} " == *" $path "* ]]; then caches_go+=("$path"); else home_go+=("$path"); fi ;;
        esac
    done
    tilde places "${holding[@]}"
    [ ${#holding[@]} -eq 0 ] || stays+=("$places stays: $your clone lies in it")
    tilde places "${lying[@]}"
    [ ${#lying[@]} -ne 1 ] || stays+=("$places stays: it lies in $your clone")
    [ ${#lying[@]} -lt 2 ] || stays+=("$places stay: they lie in $your clone")
    files_go=("${root_outputs[@]/#/$clone/}")
    [ -d "$jack_store" ] && [ -O "$jack_store" ] && ! in_use "$jack_store" >/dev/null && files_go+=("$jack_store")
    [ -f "$jack_registry" ] && [ -O "$jack_registry" ] && ! $jack_runs && files_go+=("$jack_registry")
    for path in "${old_locks[@]}"; do [ ! -O "$path" ] || files_go+=("$path"); done
    removals+=("${home_go[@]/#/home }" "${caches_go[@]/#/cache }" "${folders[@]/#/folder }" "${files_go[@]/#/file }")

    # While another user's set-up relies on the machine's part, this user's lines go to the note.
    if [ ${#others[@]} -gt 0 ]; then
        local in_note=" ${note_read[*]} " line users
        for line in "${record_read[@]}"; do
            [[ $line =~ ^(package|dependency|download|manual|locale)\  ]] && [[ $in_note != *" $line "* ]] && hand_over+=("$line")
        done
        [ ${#hand_over[@]} -eq 0 ] && ! $noted || note_change=hand-over
        printf -v users '%s, ' "${others[@]}"
        stays+=("the packages, marks and locale that Morvel's set-ups added stay: the Morvel set-up of ${users%, } on this machine relies on them, and the last of those uninstalls removes them")
        return 0
    fi
    [ ! -f "$morvel_machine_note" ] || note_change=remove
    if [ ${#rec_packages[@]} -gt 0 ]; then
        # dpkg stopped midway (its terminal closed during a purge) leaves a journal that apt does
        # not read: its answers would be about packages that are gone.
        [ -z "$dpkg_holder" ] || stop_reading "another apt or dpkg is running ($(process_words "$dpkg_holder")): once it has ended,"
        ! compgen -G "$dpkg_dir/updates/[0-9]*" > /dev/null \
            || stop_reading "dpkg was interrupted (an apt or dpkg run stopped midway), so apt cannot tell what the packages need; mend with: ${sudo_}dpkg --configure -a"
    fi
    # The recorded locales that exist go, but those that /etc/locale.gen enables or a login's
    # settings name.
    local normal own=() locales_use=
    local -A have=() going=()
    for name in "${locales_have[@]}"; do have[$name]=1; done
    for name in "${rec_locales[@]}"; do
        [ -n "${have[$name]:-}" ] || continue
        normal_locale normal "$name"
        why=
        for entry in "${enabled[@]}"; do [ "$entry" != "$normal" ] || why="$locale_gen enables it"; done
        for entry in "${login_settings[@]}"; do
            IFS=$'\t' read -r file setting value <<<"$entry"
            [ -n "$why" ] || [[ ! $setting =~ ^(LANG|LC_[A-Z_]+)$ || $value != "$normal" ]] || why="$file sets it"
        done
        if [ -n "$why" ]; then stays+=("the locale $name stays: $why"); else locales_go+=("$name"); going[$name]=1; fi
    done
    # The archive goes with its last locale; the package locales stays while the machine uses a
    # locale of its own (its purge deletes /etc/locale.gen, /etc/default/locale and the archive).
    for name in "${archive_holds[@]}"; do [ -n "${going[$name]:-}" ] || own+=("$name"); done
    [ ${#locales_go[@]} -eq 0 ] || [ ! -f "$archive" ] || [ ${#own[@]} -gt 0 ] || archive_go=true
    for entry in "${login_settings[@]}"; do [ "${entry%%$'\t'*}" != "$default_locale" ] || locales_use="$default_locale sets the default locale"; done
    [ ${#own[@]} -eq 0 ] || [ -n "$locales_use" ] || locales_use="the locale archive holds ${own[*]}"
    [ ${#enabled[@]} -eq 0 ] || locales_use="$locale_gen enables ${enabled[*]}"
    # The record's packages that dpkg holds, but those the user has since marked as installed by
    # hand (not those these scripts marked, nor those an interrupted purge holds selected for
    # removal, whose marks apt has taken) and those whose loss the machine would feel.
    local candidates=() leftover=() manual_line=" ${rec_manuals[*]} " brought=" ${rec_brought[*]} "
    for name in "${rec_packages[@]}"; do
        why=
        [ -z "${config_changed[$name]:-}" ] || why="${config_changed[$name]} changed since the set-up"
        case ${pkg_state[$name]:-} in
            installed)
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
    # Of the candidates, those that apt would remove on scratch marks where these alone are
    # installed automatically go; another installed package needs the rest. Only a dependency
    # keeps one: what a package Morvel did not bring recommends was missing before the set-up.
    if [ ${#candidates[@]} -gt 0 ]; then
        local out
        local -A unneeded=()
        [ -n "$scratch" ] || scratch=$(mktemp -d)
        : > "$scratch/states"
        apt-mark -o Dir::State::extended_states="$scratch/states" auto "${candidates[@]}" > /dev/null \
            || stop_reading "apt-mark could not mark the packages on a scratch copy of its marks (exit $?); mend with: ${sudo_}apt-get --fix-broken install"
        out=$(apt-get -s -o Dir::State::extended_states="$scratch/states" -o APT::AutoRemove::RecommendsImportant=false \
                  -o APT::AutoRemove::SuggestsImportant=false autoremove) \
            || stop_reading "apt-get could not tell which packages are needed (exit $?); mend with: ${sudo_}apt-get --fix-broken install"
        while read -r entry name _; do [ "$entry" != Remv ] || unneeded[${name%%:*}]=1; done <<<"$out"
        for name in "${candidates[@]}"; do
            if [ -n "${unneeded[$name]:-}" ]; then purge+=("$name"); else kept+=("$name"); fi
        done
    fi
    purge+=("${leftover[@]}")
    sort_array purge
    # apt's own answer to the purge must remove these and nothing else (purged, or only removed
    # where half installed): where it would take more, they stay with the others. dpkg's purge
    # itself removes nothing that another installed package needs.
    if [ ${#purge[@]} -gt 0 ]; then
        local out removes=0 same=true
        local -A taken=()
        out=$(apt-get -s purge "${purge[@]}") || stop_reading "apt-get could not tell what the purge removes (exit $?); mend with: ${sudo_}apt-get --fix-broken install"
        while read -r entry name _; do
            [[ $entry != Purg && $entry != Remv ]] || [ -n "${taken[${name%%:*}]:-}" ] || { taken[${name%%:*}]=1; removes=$((removes + 1)); }
        done <<<"$out"
        [ "$removes" -eq ${#purge[@]} ] || same=false
        for name in "${purge[@]}"; do [ -n "${taken[$name]:-}" ] || same=false; done
        $same || kept=("${candidates[@]}") purge=()
    fi
    # The marks the set-up set on packages that were there before, put back where they still
    # are; with the kept packages, marked as installed automatically where not yet so marked (as
    # after an administrator ran the lines).
    for name in "${rec_manuals[@]}"; do
        [ "${pkg_state[$name]:-}" = installed ] && [[ " ${rec_packages[*]} " != *" $name "* ]] && [ -z "${auto_marked[$name]:-}" ] && marks+=("$name")
    done
    for name in "${kept[@]}"; do [ -n "${auto_marked[$name]:-}" ] || to_auto+=("$name"); done
    to_auto+=("${marks[@]}")
    sort_array to_auto
    # The set-up's downloads go, whatever keeps their packages: those the record names (a file
    # name, nothing else), and those of its packages, for records from before it named them.
    local -A deb=()
    for name in "${rec_downloads[@]}"; do
        [[ $name != *.deb || $name == */* ]] || [ ! -f "$archives/$name" ] || deb[$archives/$name]=1
    done
    for name in "${rec_packages[@]}"; do
        for path in "$archives/$name"_*.deb; do [ ! -f "$path" ] || deb[$path]=1; done
    done
    debs=("${!deb[@]}")
    sort_array debs
    [ ${#kept[@]} -eq 0 ] || stays+=("kept, as other packages need them, and marked as installed automatically, so that they go with the last package that needs them: ${kept[*]}")
    [ ${#chosen[@]} -eq 0 ] || stays+=("kept, as you have since installed them yourself: ${chosen[*]}")
    [ ${#used[@]} -eq 0 ] || { printf -v why '%s, ' "${used[@]}"; stays+=("kept, as the machine has come to use them since: ${why%, }"); }
    removals+=("${locales_go[@]/#/locale }" "${purge[@]/#/package }" "${debs[@]/#/download }")
    ! $archive_go || removals+=(archive)
}
# Sorts the array named VAR bytewise, in place (the lists are short).
sort_array() { # VAR
    local -n list=$1
    local i j item
    for ((i = 1; i < ${#list[@]}; i++)); do
        item=${list[i]}
        for ((j = i - 1; j >= 0; j--)); do [[ ${list[j]} > $item ]] && list[j + 1]=${list[j]} || break; done
        list[j + 1]=$item
    done
}
# " ~/A ~/B" into VAR for paths below the home (root's, through sudo, named whole).
tilde() { # VAR PATH...
    local -n text=$1
    local shown_home=\~ path
    $clone_mine || shown_home=$morvel_home
    text=
    for path in "${@:2}"; do text+=" $shown_home/$path"; done
}
# Whether the plan changes what needs root: packages, marks, the locale, downloads, the note.
machine_changes() {
    [ ${#purge[@]} -gt 0 ] || [ ${#debs[@]} -gt 0 ] || [ ${#locales_go[@]} -gt 0 ] || [ ${#to_auto[@]} -gt 0 ] || [ "$note_change" != none ] || $unnoted
}

# Nothing goes while a program uses or is in what goes whole, or where rm could not remove it;
# a program's use is named by what it holds, "Morvel is running" for Morvel's files.
check() {
    local use= real=() places=() running item pid kind what nothing="then run the uninstall again; nothing was removed"
    [ ${#home_go[@]} -eq 0 ] || mapfile -t real < <(realpath -m -- "${home_go[@]/#/$morvel_home/}")
    places=("${caches_go[@]/#/$morvel_home/}" "$morvel_record" "${root_outputs[@]/#/$clone/}")
    use=$(in_use "${real[@]}" "${places[@]}") || true
    IFS=$'\t' read -r item pid kind what <<<"$use"
    [ -z "$use" ] || [ "$kind" = folder ] || [[ " ${real[*]} " != *" $item "* ]] \
        || stop "Morvel is running (a program uses $(shown "$what"): $(process_words "$pid")): quit it, $nothing"
    running=${morvel_running[0]:-}
    [ -z "$running" ] || stop "Morvel is running (process ${running%%$'\t'*}, ${running#*$'\t'}): quit it, $nothing"
    [ "$kind" != folder ] || stop "a program is in $(shown "$what") ($(process_words "$pid")): leave that folder or quit the program, $nothing"
    [ -z "$use" ] || stop "a program uses $(shown "$what") ($(process_words "$pid")): quit it, $nothing"
    check_removable "${home_go[@]/#/$morvel_home/}" "${caches_go[@]/#/$morvel_home/}" "${files_go[@]}" "$morvel_record" || stop "$nothing"
}

# The plan's removals as listed before the question: all, with the record, what stays and the
# clone, or only those that the associative array KNOWN lacks.
declare -A nothing_known=()
show() { # [KNOWN]
    local -n known=${1:-nothing_known}
    local key name places home=() cache=() folder=() file=() locale=() pkg=() deb=() archive_too=false
    for key in "${removals[@]}"; do
        [ -z "${known[$key]:-}" ] || continue
        name=${key#* }
        case $key in
            home\ *) home+=("$name") ;; cache\ *) cache+=("$name") ;; folder\ *) folder+=("$name") ;;
            locale\ *) locale+=("$name") ;; package\ *) pkg+=("$name") ;; download\ *) deb+=("${name##*/}") ;; archive) archive_too=true ;;
            "file $jack_store") file+=("$name, JACK's metadata store") ;; "file $jack_registry") file+=("$name, the JACK servers' registry") ;;
            "file $clone"/*) ;; *) file+=("$name") ;;
        esac
    done
    [ ${#home[@]} -eq 0 ] || echo "  in $morvel_home: ${home[*]}"
    tilde places Morvel
    [[ " ${home[*]} " != *" Morvel "* ]] || echo "    (${places# } with your own presets, shapes and wave tables: copy what you want to keep first)"
    tilde places "${cache[@]}"
    [ ${#cache[@]} -eq 0 ] || echo "  the caches$places"
    tilde places "${folder[@]}"
    [ ${#folder[@]} -eq 0 ] || echo "  these folders, once empty, which were missing before the set-up:$places"
    [ ${#file[@]} -eq 0 ] || printf '  %s\n' "${file[@]}"
    [ ${#locale[@]} -eq 0 ] || echo "  the locale ${locale[*]}"
    ! $archive_too || echo "  the locale archive $archive, which holds no other locale"
    [ ${#pkg[@]} -eq 0 ] || echo "  the packages that the set-up installed (purged): ${pkg[*]}"
    [ ${#deb[@]} -eq 0 ] || echo "  the downloaded files of the set-up's packages in $archives: ${deb[*]}"
    [ -z "${1:-}" ] || return 0
    [ ${#marks[@]} -eq 0 ] || echo "  the set-up's marks of installed by hand, back to installed automatically as before: ${marks[*]}"
    if [ ${#record_read[@]} -gt 0 ] || [ -f "$morvel_record" ]; then echo "  the record of what the set-up added, $morvel_record"
    elif $unnoted; then echo "  your line in the machine's note $morvel_machine_note: $morvel_home holds no Morvel set-up (it was removed by hand)"
    elif $clone_mine; then echo "  (no record of the packages that the set-up installed: a set-up before the record; none is purged)"
    else echo "  (no record in $morvel_home of packages that a set-up installed: none is purged)"; fi
    [ ${#stays[@]} -eq 0 ] || printf '  (%s)\n' "${stays[@]# }"
    if $clone_mine; then echo "  (not the clone $clone_shown: it stays as you made it)"
    else echo "  in the clone $clone, what a set-up or tests through sudo made: $outputs_said (the clone stays: it is $(owner_name "$clone")'s)"; fi
}
# Asks QUESTION; a no stops the run.
asking=false
ask() { # QUESTION
    local answer=
    printf '%s [y/N] ' "$1"
    asking=true
    read -r answer || true
    asking=false
    [[ $answer =~ ^[yY] ]] || { echo "nothing was removed"; exit 1; }
}
# Where root cannot be had: the commands an administrator can run, and the stop.
administrator_lines() {
    local lines=()
    [ ${#locales_go[@]} -eq 0 ] || lines+=("localedef --delete-from-archive ${locales_go[*]}")
    ! $archive_go || lines+=("rm -f $archive")
    [ ${#purge[@]} -eq 0 ] || lines+=("dpkg --purge ${purge[*]}")
    [ ${#debs[@]} -eq 0 ] || lines+=("rm -f$(printf ' %q' "${debs[@]}")")
    [ ${#to_auto[@]} -eq 0 ] || lines+=("apt-mark auto ${to_auto[*]}")
    [ ${#hand_over[@]} -eq 0 ] || lines+=("printf '%s\\n'$(printf ' %q' "${hand_over[@]}") >> $morvel_machine_note")
    if [ "$note_change" = remove ]; then lines+=("rm $morvel_machine_note && rmdir ${morvel_machine_note%/*}")
    elif $noted && [ "$note_change" = hand-over ] || $unnoted; then lines+=("sed -i '/^user $uid\$/d' $morvel_machine_note"); fi
    echo "Root or sudo is needed for the packages, their marks, the locale and the machine's note; ask an administrator to run" >&2
    stop "${lines[@]/#/    }" "then run the uninstall again; nothing was removed"
}

# The steps, a function and a label each: the files first (dpkg may wait for its lock).
steps=() labels=() step_at= waiting_for= waiting_kind=
plan_steps() {
    steps=(remove_files) labels=("remove Morvel's files and the caches")
    [ ${#locales_go[@]} -eq 0 ] || { steps+=(delete_locales); labels+=("delete the locale ${locales_go[*]}"); }
    [ ${#purge[@]} -eq 0 ] && [ ${#debs[@]} -eq 0 ] || { steps+=(purge_packages); labels+=("purge the packages ${purge[*]}, with the downloaded files"); }
    [ ${#to_auto[@]} -eq 0 ] || { steps+=(mark_auto); labels+=("mark as installed automatically: ${to_auto[*]}"); }
    [ "$note_change" = none ] || { steps+=(update_note); labels+=("update the machine's note $morvel_machine_note"); }
    steps+=(finish_record) labels+=("remove the record and the folders that were missing before")
}
# What is left from step N on: "A; B; C", into left.
left_from() { # N
    printf -v left '%s; ' "${labels[@]:$1}"
    left=${left%; }
}
# A command that may take long, in the background, so that a signal is answered at once (bash
# answers one only after a foreground command ends): work goes on, a WAIT ends with the run. Its
# input is no terminal: sudo's use_pty would take Ctrl-C from the run for the command alone.
long() { # [WAIT] COMMAND...
    local code=0 kind=work
    [ "$1" != WAIT ] || { kind=wait; shift; }
    "$@" < /dev/null &
    waiting_for=$! waiting_kind=$kind
    wait "$waiting_for" || code=$?
    waiting_for=
    return "$code"
}
# Interrupted (Ctrl-C, a hang-up, kill): what is left, and what still runs.
interrupted() {
    [ -n "$strict_signal" ] || return 0
    strict_worded=true
    [ -z "$waiting_for" ] || [ "$waiting_kind" != wait ] || { kill "$waiting_for" 2>/dev/null || true; waiting_for=; }
    ! $asking || echo >&2
    [ -n "$step_at" ] || { echo "The uninstall was interrupted ($strict_signal); nothing was removed" >&2; return 0; }
    left_from "$step_at"
    echo "The uninstall was interrupted ($strict_signal); left to do: $left." >&2
    [ -z "$waiting_for" ] || ! kill -0 "$waiting_for" 2>/dev/null \
        || echo "What it had started goes on (process $waiting_for): let it end before the next run." >&2
    echo "The record keeps what is left: run the uninstall again to finish" >&2
}
at_exit interrupted
act() {
    plan_steps
    for step_at in "${!steps[@]}"; do
        "${steps[$step_at]}" && continue
        left_from "$step_at"
        stop "The uninstall could not ${labels[$step_at]}; left to do: $left." \
             "The record keeps what is left: once that is mended, run the uninstall again to finish"
    done
    step_at=
}
# The checks guard: --one-file-system stops only at another file system. A mount made since is
# named after all.
remove_files() {
    local files=("${home_go[@]/#/$morvel_home/}" "${caches_go[@]/#/$morvel_home/}" "${files_go[@]}")
    [ ${#files[@]} -eq 0 ] || rm -rf --one-file-system -- "${files[@]}" || { check_removable "${files[@]}" || true; return 1; }
}
# The archive that generating the locale made goes: glibc needs none without locales in it.
delete_locales() {
    long as_root localedef --delete-from-archive "${locales_go[@]}" && { ! $archive_go || as_root rm -f "$archive"; } \
        && unrecord "${locales_go[@]/#/locale }"
}
purge_packages() {
    if [ ${#purge[@]} -gt 0 ]; then
        wait_for_dpkg
        long as_root env DEBIAN_FRONTEND=noninteractive dpkg --purge "${purge[@]}" || return 1
        unrecord "${purge[@]/#/package }" "${purge[@]/#/dependency }"
    fi
    [ ${#debs[@]} -eq 0 ] || as_root rm -f "${debs[@]}"
}
# Another apt or dpkg that holds dpkg's lock is waited for a while, not failed at once.
wait_for_dpkg() {
    local i
    for ((i = 0; i < 240; i++)); do
        read_lock_holders dpkg
        [ -n "$dpkg_holder" ] || return 0
        [ "$i" -ne 0 ] || echo "waiting for another apt or dpkg ($(process_words "$dpkg_holder")), which holds dpkg's lock" >&2
        long WAIT sleep 0.5
    done
}
mark_auto() {
    as_root apt-mark auto "${to_auto[@]}" > /dev/null && { [ ${#marks[@]} -eq 0 ] || unrecord "${marks[@]/#/manual }"; }
}
update_note() { # (the last user takes the note away, with its folder)
    case $note_change in
        hand-over) { [ ${#hand_over[@]} -eq 0 ] || note_machine "${hand_over[@]}"; } && { ! $noted || unnote_machine "user $uid"; } ;;
        remove) unnote_machine "${note_read[@]}" ;;
    esac
}
# The record's lines that this run read are done: those added meanwhile stay, with the record.
# Then the folders that were missing go, the deepest first, so that a folder whose folders went
# is empty by its turn; one that a program is in stays, though empty.
busy=()
finish_record() {
    local empty=() gone=() pid kind path i
    local -A cwd=()
    unrecord "${record_read[@]}"
    if [ -s "$morvel_record" ]; then
        stays+=("the record $(shown "$morvel_record") stays with the lines added to it since the question: run the uninstall again for them")
        return 0
    fi
    rm -f -- "$morvel_record" || return 1
    empty=("${morvel_record%/*}" "${folders[@]/#/$morvel_home/}")
    sort_array empty
    while IFS=$'\t' read -r pid kind path; do [ "$kind" != folder ] || cwd[$path]=$pid; done <<<"$held"
    for ((i = ${#empty[@]} - 1; i >= 0; i--)); do
        path=${empty[i]}
        if [ -n "${cwd[$path]:-}" ] && [ -z "$(find "$path" -mindepth 1 -print -quit 2>/dev/null)" ]; then
            busy+=("$path"$'\t'"${cwd[$path]}")
        else
            gone+=("$path")
        fi
    done
    [ ${#gone[@]} -eq 0 ] || rmdir --ignore-fail-on-non-empty -- "${gone[@]}" 2>/dev/null || true
}

# What happened: what stays, and the clone.
report() {
    local use pid path places back
    [ ${#stays[@]} -eq 0 ] || printf '%s\n' "${stays[@]# }"
    for use in "${busy[@]}"; do
        IFS=$'\t' read -r path pid <<<"$use"
        echo "$(shown "$path") stays, though empty: a program is in it ($(process_words "$pid"))"
    done
    [ ${#marks[@]} -eq 0 ] || echo "marked as installed automatically again, as before the set-up: ${marks[*]}"
    tilde places "${staying_plugins[@]}"
    if [ ${#staying_plugins[@]} -gt 0 ]; then
        echo "Morvel's plug-in$places stays where hosts look, as it lies in your clone; the rest of what is listed above is removed."
    elif [ ${#home_go[@]} -gt 0 ] && ! $clone_mine; then
        echo "Morvel is removed from $morvel_home. A host that had found it there reports it missing until its next plug-in scan."
    elif [ ${#home_go[@]} -gt 0 ]; then
        echo "Morvel is removed. A host that had found it reports it missing until its next plug-in scan."
    elif [ ${#home_files[@]} -gt 0 ]; then
        echo "Morvel's files stay where they lie in your clone; the rest of what is listed above is removed."
    elif [ ${#record_read[@]} -gt 0 ]; then
        echo "None of Morvel's files was in $morvel_home; what the record named is removed."
    elif $unnoted; then
        echo "$morvel_home held no Morvel set-up: your line is taken out of the machine's note, $morvel_machine_note."
    fi
    ! $clone_mine && { echo "removed $outputs_said from the clone $clone, which stays"; return; }
    # Root's outputs, which a set-up through sudo left, go with root's own uninstall first.
    back=$(way_back)
    [ -z "$back" ] || echo "$back"
    echo "Your clone $clone_shown stays as you made it; it takes $(clone_room)."
    echo "To remove it too${back:+, after that}: rm -rf $clone_shown"
}
# How much room the clone takes: "890 MB: the source 170 MB and build/ 720 MB", or the source's
# alone. build/ is counted first: du counts each file once, so the clone's figure is the rest.
clone_room() {
    local sizes=() what=("$clone") out size total=0
    [ ! -d "$clone/build" ] || what=("$clone/build" "$clone")
    out=$(du -skx -- "${what[@]}" 2>/dev/null) || true
    while read -r size _; do sizes+=("$size"); total=$((total + size)); done <<<"$out"
    for size in "$total" "${sizes[@]}"; do
        if [ "$size" -ge 1048576 ]; then printf '%d.%d GB\t' $((size / 1048576)) $((size * 10 / 1048576 % 10))
        elif [ "$size" -ge 1024 ]; then printf '%d MB\t' $(((size + 512) / 1024))
        else printf '%d kB\t' "$size"; fi
    done | { IFS=$'\t' read -r total build source; echo "$total${source:+: the source $source and build/ $build}"; }
}

# The plan is made again after the answer, from fresh readings, under the note's lock (held to
# the end); what it removes besides what was agreed to is asked for again, without the lock.
main() {
    check_owner
    read_all
    plan
    check
    [ ${#warnings[@]} -eq 0 ] || printf '%s\n' "${warnings[@]}" >&2
    echo "This removes:"
    show
    ask "Remove all this?"
    local -A agreed=()
    local key new
    while :; do
        for key in "${removals[@]}"; do agreed[$key]=1; done
        ! machine_changes || find_root || administrator_lines
        lock_note
        read_all
        plan
        new=false
        for key in "${removals[@]}"; do [ -n "${agreed[$key]:-}" ] || new=true; done
        $new || break
        unlock_machine_note
        echo "Since the question, the machine changed (the record, the machine's note or the packages): this would remove besides:"
        show agreed
        ask "Remove these too?"
    done
    ! machine_changes || find_root || administrator_lines
    check
    act
    report
}
# The note's lock, where there is a note or the machine changes; waited for naming who holds it.
lock_note() {
    [ -d "${morvel_machine_note%/*}" ] || { machine_changes && [ "$root_asked" = 0 ]; } || return 0
    lock_machine_note wait_for_note_lock || stop "could not take the lock of the machine's note ${morvel_machine_note%/*}; nothing was removed"
}
wait_for_note_lock() { # FD
    read_processes
    read_lock_holders note
    local who="another Morvel set-up or uninstall"
    [ -z "$note_holder" ] || [ "$note_holder" = "?" ] || who+=" ($(process_words "$note_holder"))"
    echo "waiting for $who, which is changing $morvel_machine_note; Ctrl-C stops the wait" >&2
    long WAIT flock "$1"
}

# Sourced (as the tests do), it only defines what it does.
[ "${BASH_SOURCE[0]}" != "$0" ] || { main "$@"; exit; }
