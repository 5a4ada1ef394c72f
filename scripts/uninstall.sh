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
# The locales that the session which runs it names, read before LC_COLLATE is set for sorting.
session_settings=()
for name in $(compgen -e); do [[ ! $name =~ ^(LANG|LANGUAGE|LC_[A-Z_]+)$ ]] || session_settings+=("$name=${!name}"); done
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
at_exit 'unlock_machine_note; [ -z "$scratch" ] || rm -rf "$scratch"; ! $note_dir_made || [ -e "$note" ] || as_root rmdir "$note_dir" 2>/dev/null || true'
scratch_dir() { [ -n "$scratch" ] || scratch=$(mktemp -d "${TMPDIR:-/tmp}/morvel-uninstall-$$.XXXXXX"); }
clean_scratch() {
    local path pid
    for path in "${TMPDIR:-/tmp}"/morvel-uninstall-*; do pid=${path##*-} && ! [ -O "$path" ] || [ -e "/proc/${pid%%.*}" ] || rm -rf -- "$path"; done
}
# The clone is this user's, or another's that root's set-up through sudo left outputs in.
clone_mine=true clone_shown=
check_owner() {
    if ! [ -O "$clone" ] && [ "$EUID" -eq 0 ] && [ -n "$(outputs_of 0)" ]; then
        clone_mine=false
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
# Runs COMMAND, output into out; where it fails, stops with the tool's lines and a mend that fits.
reading() { # WHAT COMMAND...
    local code=0 errors mend=
    scratch_dir
    out=$("${@:2}" 2>"$scratch/errors") || code=$?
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
    [ ! -d "$note_dir" ] || [ -n "$(find "$note_dir" -mindepth 1 -print -quit)" ] || note_dir_empty=true
    for line in "${note_read[@]}"; do
        [[ $line == "user "* ]] || continue
        [ "${line#user }" != "$uid" ] || { noted=true; continue; }
        code=0
        entry=$(getent passwd "${line#user }") || code=$?
        if [ "$code" -eq 0 ] && [ -n "${entry%%:*}" ]; then others+=("${entry%%:*}")
        elif [ "$code" -ne 2 ]; then others+=("user ${line#user }"); fi
    done
}
# The record as read, and its names by kind, with the lines handed over to the note where this
# is the last user.
read_record() {
    local dir=${morvel_record%/*} line kind value mend= lines
    local -A seen=()
    record_read=() rec_packages=() rec_brought=() rec_manuals=() rec_downloads=() rec_locales=() rec_folders=() rec_before=()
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
            dependency) rec_brought+=("$value") ;;&
            dependency|package) [ -n "${seen[pkg $value]:-}" ] || rec_packages+=("$value"); seen[pkg $value]=1 ;;
            manual|download|locale|folder) local -n list=rec_${kind}s; list+=("$value"); unset -n list ;;
            before) rec_before+=($value) ;;
        esac
    done
}
# What dpkg holds (installed, or config-files; selected for removal, or on hold), apt's marks of
# installed automatically, and a changed configuration file of each recorded package (conffiles
# and ucf's; one that cannot be summed, as a folder in its place, changed).
declare -A pkg_state=() deselected=() on_hold=() auto_marked=() config_changed=()
read_packages() {
    local status want name path sum present=() files=()
    local -A want_sum=() owner=() mine=() ucf_sum=() summed=()
    pkg_state=() deselected=() on_hold=() auto_marked=() config_changed=() dpkg_holder=
    [ ${#others[@]} -eq 0 ] && [ $((${#rec_packages[@]} + ${#rec_manuals[@]})) -gt 0 ] || return 0
    dpkg_holder=$(lock_holder "$dpkg_dir/lock-frontend" "$dpkg_dir/lock")
    reading "dpkg-query could not list the packages" dpkg-query -W -f='${db:Status-Status} ${db:Status-Want} ${Package}\n'
    while read -r status want name; do
        case $status/$want in
            not-installed/*|/*) ;; config-files/*) pkg_state[$name]=config-files ;;
            */install) pkg_state[$name]=installed ;; */hold) pkg_state[$name]=installed on_hold[$name]=1 ;;
            *) pkg_state[$name]=installed deselected[$name]=1 ;;
        esac
    done <<<"$out"
    reading "apt-mark could not list the packages installed automatically" apt-mark showauto
    while read -r name; do [ -z "$name" ] || auto_marked[$name]=1; done <<<"$out"
    for name in "${rec_packages[@]}"; do [ -z "${pkg_state[$name]:-}" ] || present+=("$name"); done
    [ ${#present[@]} -gt 0 ] || return 0
    reading "dpkg-query could not list the configuration files" dpkg-query -W -f='${Package}\n${Conffiles}\n' "${present[@]}"
    while read -r path sum status; do # (a package's line, its conffiles', and empty lines)
        if [ -z "$sum" ]; then [ -z "$path" ] || name=$path mine[$path]=1
        elif [ "$sum" != newconffile ] && [ "$status" != obsolete ]; then want_sum[$path]=$sum owner[$path]=$name; fi
    done <<<"$out"
    if [ -f "$ucf/registry" ] && [ -f "$ucf/hashfile" ]; then
        while read -r sum path; do [ -z "$path" ] || ucf_sum[$path]=$sum; done < "$ucf/hashfile"
        while read -r name path; do
            [ -z "${mine[$name]:-}" ] || [ -z "${ucf_sum[$path]:-}" ] || want_sum[$path]=${ucf_sum[$path]} owner[$path]=$name
        done < "$ucf/registry"
    fi
    for path in "${!want_sum[@]}"; do [ ! -e "$root$path" ] && [ ! -L "$root$path" ] || files+=("$path"); done
    [ ${#files[@]} -gt 0 ] || return 0
    while read -r sum path; do summed[${path#"$root"}]=$sum; done < <(md5sum -- "${files[@]/#/$root}" 2>/dev/null || true)
    for path in "${files[@]}"; do [ "${summed[$path]:-}" = "${want_sum[$path]}" ] || config_changed[${owner[$path]}]=$path; done
}
# The locales that /etc/locale.gen enables; those a setting names, "WHY<TAB>NAME" each: a login's
# (pam_env reads /etc/default/locale and /etc/environment, skipping "export"), the session's, and
# a desktop login's (AccountsService's, read as root once root is had); those that exist and those
# in the archive.
read_locales() {
    local file line first out
    local setting='^[[:space:]]*(export[[:space:]]+)?([A-Za-z_][A-Za-z0-9_]*)=["'"'"']?([^"'"'"'[:space:]]*)'
    enabled=() locale_settings=() locales_have=() archive_holds=() default_set=false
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
            [ "$file" != "$default_locale" ] || default_set=true
            locale_setting "$file sets it" "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]}"
        done < "$file"
    done
    for line in "${session_settings[@]}"; do locale_setting "your session sets it ($line)" "${line%%=*}" "${line#*=}"; done
    [ ! -d "$accounts" ] || while IFS= read -r line; do
        file=${line%%:Language=*}
        locale_setting "the desktop login of ${file##*/} uses it ($file)" Language "${line#*:Language=}"
    done < <(if readable "$accounts" "$accounts"; then grep -Hs '^Language=' "$accounts"/*; elif [ "$root_asked" = 0 ]; then as_root bash -c 'grep -Hs "^Language=" "$1"/*' _ "$accounts"; fi || true)
    reading "locale -a could not list the locales" locale -a
    mapfile -t locales_have <<<"$out"
    [ ! -f "$archive" ] || reading "localedef could not list the locale archive $archive" localedef --list-archive
    [ ! -f "$archive" ] || [ -z "$out" ] || mapfile -t archive_holds <<<"$out"
}
# A setting that names locales: LANG, LC_*, a desktop login's Language, and LANGUAGE's list.
locale_setting() { # WHY NAME VALUE
    local part parts=()
    [[ $2 =~ ^(LANG|LANGUAGE|LC_[A-Z_]+|Language)$ ]] || return 0
    IFS=: read -ra parts <<<"$3"
    for part in "${parts[@]}"; do normal_locale part "$part"; locale_settings+=("$1"$'\t'"$part"); done
}
# A locale's name as localedef lists it (de_DE.UTF-8 is de_DE.utf8), into VAR.
normal_locale() { # VAR NAME
    local name=$2 rest=${2#*.}
    [[ $name != *.* ]] || name=${name%%.*}.${rest,,}
    printf -v "$1" '%s' "${name//-/}"
}
# Morvel's files, the caches and the record's folders in the home (by path below it), which hold
# the clone or lie in it, root's outputs in another's clone, and warnings of bad folder lines.
declare -A clone_relation=()
read_home() {
    local path i lines=() resolved=()
    home_files=() caches=() folders=() warnings=() clone_relation=() root_outputs=() outputs_said=
    for path in "${morvel_home_files[@]}"; do [ ! -e "$morvel_home/$path" ] && [ ! -L "$morvel_home/$path" ] || home_files+=("$path"); done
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
    $clone_mine || { mapfile -t root_outputs < <(outputs_of 0); outputs_said=$(outputs_text 0); }
}
# Of the places PATH..., those that hold the clone or lie in it ("holds N", "in N"), judged by
# the file system: a place lies in the clone where a folder it lies in (its links resolved, not
# the place's own) is, by device and inode, a folder of the clone's tree (a bind mount of one
# too), of a mount in it, or where a link in it leads; but a link or mount in the clone that
# leads into the home outside it, or to a folder that holds the home, is no part of it. Only the
# clone's own folders and links are read, not what its links lead to.
clone_places() { # PATH...
    [ $# -gt 0 ] || return 0
    local i d place entry bind=false parents=() dirs=() mounts=() prune=() links=() kept=()
    local -A seen=() id=() outside=() tree=()
    mapfile -d '' parents < <(realpath -zm -- "${@%/*}")
    for d in "${parents[@]}"; do
        while [ -z "${seen[$d]:-}" ]; do seen[$d]=1 && dirs+=("$d"); [ "$d" != / ] || break; d=${d%/*} && d=${d:-/}; done
    done
    # The mounts in the clone, and whether it is reached through a bind mount.
    while read -r entry d; do if [ "$entry" = M ]; then mounts+=("$(unescaped "$d")"); else bind=true; fi; done < <(awk -v c="$clone" '
        BEGIN { gsub(/\\/, "\\134", c); gsub(/ /, "\\040", c); gsub(/\t/, "\\011", c); gsub(/\n/, "\\012", c) }
        index($5, c "/") == 1 { print "M", $5 } $4 != "/" && (index(c "/", $5 "/") == 1) { print "B" }' "$proc/self/mountinfo")
    while read -r entry d; do id[$d]=$entry; done < <(stat -L -c '%d:%i %n' -- "${dirs[@]}" "${mounts[@]}" 2>/dev/null || true)
    for d in "${dirs[@]}"; do ! leads_out "$d" || [ -z "${id[$d]:-}" ] || outside[${id[$d]}]=1; done
    for d in "${mounts[@]}"; do [ -z "${outside[${id[$d]:-?}]:-}" ] || prune+=(-o -path "$d"); done
    while IFS= read -r -d '' entry; do
        if [[ $entry == T* ]]; then tree[${entry#T}]=1; else links+=("${entry#L}"); fi
    done < <(find "$clone" \( -false "${prune[@]}" \) -prune -o -type d -printf 'T%D:%i\0' -o -type l -printf 'L%p\0' 2>/dev/null || true)
    [ ${#links[@]} -eq 0 ] || while IFS= read -r -d '' d; do leads_out "$d" || kept+=("$d"); done < <(realpath -zm -- "${links[@]}")
    [ ${#kept[@]} -eq 0 ] || while read -r entry; do tree[$entry]=1; done < <(stat -L -c '%d:%i' -- "${kept[@]}" 2>/dev/null || true)
    # (Through a bind mount, what holds the clone is found by the clone's own inode.)
    entry=$($bind && find "$@" -xdev -type d -samefile "$clone" -printf '%H' -quit 2>/dev/null || true)
    for ((i = 0; i < $#; i++)); do
        place=${@:i+1:1} && d=${parents[i]%/}/${place##*/}
        if [[ $clone == "$d" || $clone == "$d"/* || $place == "${entry:-/}" ]]; then echo "holds $i"; continue; fi
        d=${parents[i]}
        while [ -z "${tree[${id[$d]:-?}]:-}" ]; do [ "$d" != / ] || continue 2; d=${d%/*} && d=${d:-/}; done
        echo "in $i"
    done
}
# Whether the folder PATH lies in the home outside the clone, or holds the home.
leads_out() { [[ $home_real == "$1" || $home_real == "${1%/}"/* ]] || [[ $1 == "$home_real"/* && $1 != "$clone" && $1 != "$clone"/* ]]; }
# What the processes hold and where they are, this run aside ($held, for removal.sh); this user's
# Morvel programs, "PID<TAB>PATH" (the app, morvel-host, or a plug-in loaded); whether JACK runs.
read_processes() {
    local pid kind path lines
    morvel_running=() jack_runs=false
    lines=$(cd "$proc" 2>/dev/null && {
        grep -Hs '' [0-9]*/maps [0-9]*/comm
        find [0-9]*/fd [0-9]*/cwd [0-9]*/exe -maxdepth 1 -type l -printf '%p\t%U\t%l\n' 2>/dev/null
    } | awk -v me="$$" -v uid="$uid" '
        { pid = $0; sub(/\/.*/, "", pid) } pid == me { next }
        /^[0-9]+\/comm:/ { name = $0; sub(/^[^:]*:/, "", name); if (name == "jackd" || name == "jackdbus") print "0\tjack\t"; next }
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
            jack) jack_runs=true ;; morvel) morvel_running+=("$pid"$'\t'"$path") ;;
            file|folder) held+=$pid$'\t'$kind$'\t'$path$'\n' ;;
        esac
    done <<<"$lines"
}
# All that the plan is made from, read anew.
read_all() { read_processes; read_note; read_record; read_packages; read_locales; read_home; }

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
    local path go=() cache_go=() files=() lying=() holding=() your=your owner type
    local -A owner_of=() type_of=()
    $clone_mine || your=the
    unnoted=false
    if $clone_mine && [ ${#record_read[@]} -eq 0 ] && [ ! -f "$morvel_record" ] && [ ${#home_files[@]} -eq 0 ]; then
        local back account none="$morvel_home holds no Morvel set-up (no record of one and none of Morvel's files)"
        account=$(getent passwd "$uid" | cut -d: -f6 || true)
        $noted && [ -n "$account" ] && [ "$(realpath -m "$account")" = "$home_real" ] && unnoted=true
        $unnoted || ! $replanned || { echo "Nothing is left to remove: another uninstall removed Morvel from $morvel_home since the question."; strict_worded=true; exit 0; }
        back=$(way_back)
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
    [ ${#holding[@]} -eq 0 ] || stays+=("$(listed "${holding[@]}") stays: $your clone lies in it")
    [ ${#lying[@]} -eq 0 ] || stays+=("$(listed "${lying[@]}") $([ ${#lying[@]} -eq 1 ] && echo "stays: it lies" || echo "stay: they lie") in $your clone")
    while read -r owner type path; do owner_of[$path]=$owner type_of[$path]=$type; done \
        < <(find "$jack_store" "$jack_registry" "${old_locks[@]}" -maxdepth 0 -printf '%U %y %p\n' 2>/dev/null || true)
    [ "${type_of[$jack_store]:-}" = d ] && [ "${owner_of[$jack_store]}" = "$uid" ] && ! in_use "$jack_store" >/dev/null && files+=("$jack_store")
    [ "${type_of[$jack_registry]:-}" = f ] && [ "${owner_of[$jack_registry]}" = "$uid" ] && ! $jack_runs && files+=("$jack_registry")
    for path in "${old_locks[@]}"; do
        if [ "${owner_of[$path]:-}" = "$uid" ]; then files+=("$path")
        elif [ -n "${owner_of[$path]:-}" ] && [ "$path" = "${old_locks[0]}" ]; then stays+=("$path stays: it is $(owner_name "$path")'s")
        fi
    done
    step home "${go[@]}"; step caches "${cache_go[@]}"
    step files "${files[@]}"; step outputs "${root_outputs[@]/#/$clone/}"
}
# PATH... as this user would type them, separated by blanks.
listed() { local path text=; for path; do text+=" $(shown "$path")"; done; printf '%s\n' "${text# }"; } # PATH...
# While another user's set-up relies on the machine's part, this user's lines go to the note.
plan_hand_over() {
    local in_note=" ${note_read[*]} " line lines=() users
    for line in "${record_read[@]}"; do
        [[ $line =~ ^(package|dependency|download|manual|locale|before)\  ]] && [[ $in_note != *" $line "* ]] && lines+=("$line")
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
        [ ${#optional[@]} -eq 0 ] || while IFS=$'\t' read -r name entry; do by[$name]=$entry; done < <(recommended_by_new "${optional[@]}")
        for name in "${needed[@]}"; do
            if [ -z "${needs_only[$name]:-}" ]; then still+=("$name")
            elif [ -n "${by[$name]:-}" ]; then recommended+=("$name (${by[$name]})")
            elif [ ${#rec_before[@]} -gt 0 ]; then purge+=("$name")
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
    local -n set=$1
    local entry name
    reading "apt-get could not tell which packages are needed" apt-get -s -o Dir::State::extended_states="$scratch/states" "${@:2}" autoremove
    while read -r entry name _; do [ "$entry" != Remv ] || set[${name%%:*}]=1; done <<<"$out"
}
# Of KEPT..., kept only as recommended or suggested, those that a package that stays and came
# since the set-up names (or those it keeps do), by any alternative or provider: "NAME<TAB>BY".
recommended_by_new() { # KEPT...
    dpkg-query -W -f='${db:Status-Status}\t${Package}\t${Provides}\t${Depends}, ${Pre-Depends}, ${Recommends}, ${Suggests}\n' 2>/dev/null \
        | awk -F'\t' -v kept=" $* " -v before=" ${rec_before[*]} " -v going=" ${purge[*]} " '
            function names(s, out,   n, i, w) { n = split(s, w, /[,|]/)
                for (i = 1; i <= n; i++) { gsub(/\([^)]*\)|\[[^]]*\]|<[^>]*>| /, "", w[i]); sub(/:.*/, "", w[i]); out[i] = w[i] } return n }
            $1 != "installed" { next }
            { refs[$2] = $4; n = names($3, p); for (i = 1; i <= n; i++) if (p[i] != "") provides[p[i]] = provides[p[i]] " " $2 }
            END {
                for (pkg in refs) if (!index(kept " " before " " going, " " pkg " ")) queue[++q] = pkg
                for (h = 1; h <= q; h++) { pkg = queue[h]; n = names(refs[pkg], r)
                    for (i = 1; i <= n; i++) { m = split(r[i] provides[r[i]], c, " ")
                        for (j = 1; j <= m; j++) if (index(kept, " " c[j] " ") && !(c[j] in by)) { by[c[j]] = (pkg in by) ? by[pkg] : pkg; queue[++q] = c[j] } } }
                for (pkg in by) print pkg "\t" by[pkg] }' || true
}
# Sorts the array named VAR bytewise, in place (the lists are short).
sort_array() { # VAR
    local -n list=$1
    local i j item
    for ((i = 1; i < ${#list[@]}; i++)); do
        item=${list[i]} && for ((j = i - 1; j >= 0; j--)); do [[ ${list[j]} > $item ]] && list[j + 1]=${list[j]} || break; done
        list[j + 1]=$item
    done
}
# The folders that were missing go once empty, the deepest first, those that hold the record with
# it; one that a program is in stays.
plan_folders() {
    local path go=() record=() pid kind
    local -A cwd=()
    while IFS=$'\t' read -r pid kind path; do [ "$kind" != folder ] || cwd[$path]=$pid; done <<<"$held"
    for path in "${folders[@]/#/$morvel_home/}"; do
        if [ -n "${cwd[$path]:-}" ]; then stays+=("$(shown "$path") stays: a program is in it ($(process_words "${cwd[$path]}"))")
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
    local items=("${@:2}") path i deepest=()
    [ $# -gt 1 ] || items=("${all[@]}")
    for ((i = ${#items[@]} - 1; i >= 0; i--)); do deepest+=("${items[i]}"); done
    cmd="rm -rf --one-file-system --$(printf ' %q' "${items[@]}")"
    case $1 in
        home) text="remove Morvel's files: $(listed "${items[@]}")" ;;
        caches) text="remove the caches $(listed "${items[@]}")" ;;
        files) text=
            for path in "${items[@]}"; do
                case $path in "$jack_store") text+=", $path (JACK's metadata store)" ;; "$jack_registry") text+=", $path (the JACK servers' registry)" ;;
                              *) text+=", $path (an earlier build's settings lock)" ;; esac
            done
            text="remove ${text#, }" ;;
        outputs) text="remove $outputs_said from the clone $clone (it stays: it is $(owner_name "$clone")'s)" ;;
        locales) text="delete the locale ${items[*]}" cmd="localedef --delete-from-archive ${items[*]}" ;;
        archive) text="remove the locale archive $archive, which holds no other locale" cmd="rm -f $(printf %q "$archive")" ;;
        purge) text="purge the packages that the set-up installed: ${items[*]}" cmd="dpkg --purge ${items[*]}" ;;
        downloads) text="remove the downloaded files of the set-up's packages from $archives: ${items[*]##*/}" cmd="rm -f$(printf ' %q' "${items[@]}")" ;;
        keep) text="mark the set-up's packages that stay as installed automatically: ${items[*]}" cmd="apt-mark auto ${items[*]}" ;;
        marks) text="put back the marks of installed automatically that the set-up took: ${items[*]}" cmd="apt-mark auto ${items[*]}" ;;
        hand_over) text="hand ${#items[@]} lines of your record over to the machine's note $note, for the last of its users"
            cmd="printf '%s\\n'$(printf ' %q' "${items[@]}") >> $note" ;;
        unnote) text="take your line out of the machine's note $note" cmd="sed -i '/^user $uid\$/d' $note" ;;
        note) text="remove the machine's note $note, with its folder" cmd="rm $note && rmdir $note_dir" ;;
        note_dir) text="remove the empty folder $note_dir, which an earlier run left" cmd="rmdir $note_dir" ;;
        folders) text="remove these folders once empty, which were missing before the set-up: $(listed "${items[@]}")"
            cmd="rmdir --ignore-fail-on-non-empty --$(printf ' %q' "${deepest[@]}") 2>/dev/null || true" ;;
        record) text="remove the record of what the set-up added, $(shown "$morvel_record")" cmd="finish_record$(printf ' %q' "${deepest[@]:0:${#deepest[@]}-1}")" ;;
    esac
}
# What is left of step KIND's items, as read after it, into left.
step_left() { # KIND
    local -n all=items_$1
    local item out= line
    local -A there=()
    left=()
    case $1 in
        locales) out=$(locale -a 2>/dev/null) ;; keep|marks) out=$(apt-mark showauto "${all[@]}" 2>/dev/null) ;;
        purge) out=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' 2>/dev/null | awk '$1 != "not-installed" { print $2 }') ;;
        hand_over|unnote) out=$(cat "$note" 2>/dev/null) ;; folders) return 0 ;;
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
    if [[ $kind =~ ^($root_kinds)$ ]]; then long as_root env DEBIAN_FRONTEND=noninteractive bash -c "$cmd" || code=$?
    elif [ "$kind" = record ]; then strict_defer; eval "$cmd" || code=$?; strict_signals
    else eval "$cmd" || code=$?; fi
    step_left "$kind"
    [ "$kind" != record ] || left=()
    for item in "${left[@]}"; do remains[$item]=1; done
    for item in "${items[@]}"; do [ -n "${remains[$item]:-}" ] || done+=("$item"); done
    case $kind in
        purge) lines=("${done[@]/#/package }" "${done[@]/#/dependency }") ;; locales) lines=("${done[@]/#/locale }") ;;
        marks) lines=("${done[@]/#/manual }") ;; downloads) lines=("${done[@]/#*\//download }") ;; hand_over) lines=("${done[@]}") ;;
        folders) lines=("${done[@]/#$morvel_home\//folder }") ;;
    esac
    [ ${#lines[@]} -eq 0 ] || unrecord "${lines[@]}"
    [ "$code" -ne 0 ] || [ ${#left[@]} -gt 0 ] || return 0
    [[ $kind =~ ^($root_kinds)$ || ${#left[@]} -eq 0 ]] || check_removable "${left[@]}" || true
    left_from "$1"
    step_does "$kind"
    stop "Failed during: $text$([ "$code" -eq 0 ] || echo " (exit $code)")" \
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
        holder=$(lock_holder "$dpkg_dir/lock-frontend" "$dpkg_dir/lock")
        [ -n "$holder" ] || return 0
        [ "$i" -ne 0 ] || echo "waiting for another apt or dpkg ($holder), which holds dpkg's lock" >&2
        long WAIT sleep 0.5
    done
}
# The lines this run read are done; the record goes with its FOLDER..., unless lines came since.
finish_record() { # FOLDER...
    unrecord "${record_read[@]}"
    [ ! -s "$morvel_record" ] || { stays+=("the record $(shown "$morvel_record") stays with the lines added to it since the question: run the uninstall again for them"); return 0; }
    rm -f -- "$morvel_record" && { [ $# -eq 0 ] || rmdir --ignore-fail-on-non-empty -- "$@" 2>/dev/null || true; }
}
# Whether the plan changes what needs root.
machine_changes() { [[ " ${steps[*]} " =~ \ ($root_kinds)\  ]]; }
# Nothing goes while a program uses or is in what goes whole, or where rm could not remove it.
check() {
    local use= real=() running item pid kind what nothing="then run the uninstall again; nothing was removed"
    [ ${#items_home[@]} -eq 0 ] || mapfile -t real < <(realpath -m -- "${items_home[@]}")
    use=$(in_use "${real[@]}" "${items_caches[@]}" "$morvel_record" "${items_outputs[@]}") || true
    IFS=$'\t' read -r item pid kind what <<<"$use"
    [ -z "$use" ] || [ "$kind" = folder ] || [[ " ${real[*]} " != *" $item "* ]] \
        || stop "Morvel is running (a program uses $(shown "$what"): $(process_words "$pid")): quit it, $nothing"
    running=${morvel_running[0]:-}
    [ -z "$running" ] || stop "Morvel is running (process ${running%%$'\t'*}, ${running#*$'\t'}): quit it, $nothing"
    [ "$kind" != folder ] || stop "a program is in $(shown "$what") ($(process_words "$pid")): leave that folder or quit the program, $nothing"
    [ -z "$use" ] || stop "a program uses $(shown "$what") ($(process_words "$pid")): quit it, $nothing"
    check_removable "${items_home[@]}" "${items_caches[@]}" "${items_files[@]}" "${items_outputs[@]}" "$morvel_record" || stop "$nothing"
}
# The steps, with what stays and the clone; or the items that KNOWN ("KIND ITEM") lacks, but for
# what keeps instead of removing (a kept package's mark, lines handed to the note).
declare -A nothing_known=()
show() { # [KNOWN]
    local -n known=${1:-nothing_known}
    local kind item new text cmd
    for kind in "${steps[@]}"; do
        [ -z "${1:-}" ] || [[ " keep hand_over unnote " != *" $kind "* ]] || continue
        local -n items=items_$kind
        new=()
        for item in "${items[@]}"; do [ -n "${known[$kind $item]:-}" ] || new+=("$item"); done
        unset -n items
        [ ${#new[@]} -eq 0 ] || { step_does "$kind" "${new[@]}"; echo "  $text"; }
        [ "$kind" != home ] || [[ " ${new[*]} " != *" $morvel_home/Morvel "* ]] \
            || echo "    ($(shown "$morvel_home/Morvel") with your own presets, shapes and wave tables: copy what you want to keep first)"
    done
    [ -z "${1:-}" ] || return 0
    if [ ${#record_read[@]} -eq 0 ] && [ ! -f "$morvel_record" ] && ! $unnoted; then
        if $clone_mine; then echo "  (no record of the packages that the set-up installed: a set-up before the record; none is purged)"
        else echo "  (no record in $morvel_home of packages that a set-up installed: none is purged)"; fi
    fi
    [ ${#stays[@]} -eq 0 ] || printf '  (%s)\n' "${stays[@]}"
    ! $clone_mine || echo "  (not the clone $clone_shown: it stays as you made it)"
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
    local kind back text cmd
    echo "Done:"
    for kind in "${steps[@]}"; do [ "$kind" = record ] && [ -e "$morvel_record" ] || { step_does "$kind"; echo "  $text"; }; done
    [ ${#stays[@]} -eq 0 ] || printf '%s\n' "${stays[@]}"
    if [ ${#staying_plugins[@]} -gt 0 ]; then
        [ ${#staying_plugins[@]} -eq 1 ] && text="plug-in $(listed "${staying_plugins[@]}") stays where hosts look, as it lies" \
            || text="plug-ins $(listed "${staying_plugins[@]}") stay where hosts look, as they lie"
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
    back=$(way_back)
    [ -z "$back" ] || echo "$back"
    echo "Your clone $clone_shown stays as you made it; it takes $(clone_room)."
    echo "To remove it too${back:+, after that}: rm -rf $clone_shown"
}
# The clone's room: "890 MB: the source 170 MB and build/ 720 MB" (du counts build/ first).
clone_room() {
    local what=("$clone") sizes=() size total=0 texts=()
    [ ! -d "$clone/build" ] || what=("$clone/build" "$clone")
    while read -r size _; do sizes+=("$size"); total=$((total + size)); done < <(du -skx -- "${what[@]}" 2>/dev/null || true)
    for size in "$total" "${sizes[@]}"; do
        if [ "$size" -ge 1048576 ]; then texts+=("$((size / 1048576)).$((size * 10 / 1048576 % 10)) GB")
        elif [ "$size" -ge 1024 ]; then texts+=("$(((size + 512) / 1024)) MB")
        else texts+=("$size kB"); fi
    done
    echo "${texts[0]}${texts[2]:+: the source ${texts[2]} and build/ ${texts[1]}}"
}
# After the answer, the plan is made again under the note's lock; what it does besides is asked for.
replanned=false
main() {
    local -A agreed=()
    local kind item new
    check_owner; clean_scratch
    read_all; plan; check
    [ ${#warnings[@]} -eq 0 ] || printf '%s\n' "${warnings[@]}" >&2
    echo "This uninstall will:"
    show
    ask "Remove all this?"
    while :; do
        for kind in "${steps[@]}"; do local -n items=items_$kind; for item in "${items[@]}"; do agreed[$kind $item]=1; done; unset -n items; done
        ! machine_changes || find_root || administrator_lines
        lock_note
        replanned=true
        read_all; plan
        new=$(show agreed)
        [ -n "$new" ] || break
        unlock_machine_note
        echo "Since the question, the machine changed (the record, the machine's note, the packages or the settings); the uninstall would now also:"
        printf '%s\n' "$new"
        ask "Remove these too?"
    done
    ! machine_changes || find_root || administrator_lines
    check; act; report
}
# The note's lock, where there is a note or the machine changes; waited for naming who holds it.
lock_note() {
    [ -d "$note_dir" ] || { machine_changes && [ "$root_asked" = 0 ]; } || return 0
    note_wait_hint="; Ctrl-C stops the wait"
    lock_machine_note long WAIT || stop "could not take the lock of the machine's note $note_dir; nothing was removed"
}
# Sourced (as the tests do), it only defines what it does.
[ "${BASH_SOURCE[0]}" != "$0" ] || { main "$@"; exit; }
