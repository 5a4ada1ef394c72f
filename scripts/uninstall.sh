#!/usr/bin/env bash
# Removes what Morvel's scripts made for the user who ran the set-up, from any folder:
#   - Morvel's files in the home folder (~/Morvel whole, with the presets, shapes and wave
#     tables saved there);
#   - what the record (scripts/record.sh) says that Morvel's scripts added: the packages, with
#     their downloaded files; the de_DE.UTF-8 locale (and the locale archive, where that leaves
#     it empty); the compiler's and the desktop settings' caches and the folders that were
#     missing before, a folder only once it is empty; the marks of packages it set to installed
#     by hand, put back; then the record. What the machine has come to use since stays: a
#     package that another package needs (marked as installed automatically, so that it goes
#     with the last one that needs it), one that apt brought in and the user has since asked
#     for by name, one whose configuration files have changed since, locales while the machine
#     has or asks for a locale of its own, and a locale that /etc/locale.gen enables;
#   - JACK's metadata store in /dev/shm, which a JACK client leaves when no server runs, where
#     no program uses it, and the JACK servers' registry there, which the tests' server leaves,
#     while no JACK server runs;
#   - the settings lock that earlier builds kept in /var/tmp, where it is this user's.
# The clone stays as the user made it, build/ and morvel-demo.wav too: the last lines say how
# much room it takes and the command that removes it. The exception is root on another user's
# clone that holds root's outputs, left by a set-up through sudo: then root's set-up goes with
# those outputs, which the user cannot remove, and the clone stays.
# Runs only as the clone's owner in their own home (under sudo, HOME is root's). Removes
# nothing where the home holds no set-up, while a Morvel runs or a program uses or is in what
# it would remove, or where rm would fail or reach another file system: before anything
# changes, it names each such place with the command that mends it, then says what it will
# remove and asks once. Folders are removed on their own file system only. Where a step fails
# anyway, it says what is left, which the record keeps for the next run.
#
# MORVEL_UNINSTALL_ROOT: a folder that stands for / where /proc (self/mountinfo among it),
# /dev/shm, /var/tmp, /etc, apt's and ucf's state, apt's downloads and the locale archive lie
# (the tests'). Sourced, the script only defines its functions.
set -euo pipefail
clone=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
source "$clone/scripts/record.sh"
source "$clone/scripts/clone-owner.sh"
root=${MORVEL_UNINSTALL_ROOT:-}
proc=$root/proc
home_real=$(realpath -m "$morvel_home")
uid=$(id -u)
jack_store=$root/dev/shm/jack_db-$uid
jack_registry=$root/dev/shm/jack-shm-registry
old_locks=("$root/var/tmp/propertyFileLock-$uid" "$root/var/tmp/propertyFileLock")
archive=$root/usr/lib/locale/locale-archive
archives=$root/var/cache/apt/archives
locale_gen=$root/etc/locale.gen
default_locale=$root/etc/default/locale
ucf=$root/var/lib/ucf
realtime=$root/etc/security/limits.d/audio.conf
# The clone is this user's, or another's that root's set-up through sudo left its outputs in
# (root's outputs go).
clone_mine=true
root_outputs=()
# What root types where a user types sudo.
sudo_=sudo\ 
[ "$uid" -ne 0 ] || sudo_=

# Only the clone's owner, with a home of their own: under sudo, HOME is root's, which holds no
# record, while the user's files and packages would stay.
check_owner() {
    ! [ -O "$clone" ] && [ "$EUID" -eq 0 ] && mapfile -t root_outputs < <(outputs_of 0)
    if [ ${#root_outputs[@]} -gt 0 ]; then
        clone_mine=false
        require_home_owner "the uninstall" "nothing was removed"
    else
        require_clone_owner "the uninstall" "nothing was removed"
    fi
}

# PATH as this user would type it: ~/... in their own home, quoted for the shell.
shown() { # PATH
    local prefix
    if $clone_mine; then
        for prefix in "$morvel_home" "$home_real"; do
            [[ $1 != "$prefix"/* ]] || { printf '~/%q\n' "${1#"$prefix"/}"; return; }
        done
    fi
    printf '%q\n' "$1"
}

# What the processes this user may see hold, this one aside, a line each: "PID<TAB>file<TAB>PATH"
# for a file they map or hold open, "PID<TAB>folder<TAB>PATH" for their current folder (a process
# that ends meanwhile or is not this user's makes the readers fail, which says nothing).
held=
read_held() {
    held=$(cd "$proc" 2>/dev/null && {
        grep -Hs '' [0-9]*/maps | sed -n 's|^\([0-9]*\)/maps:[^ ]* [^ ]* [^ ]* [^ ]* [^ ]* *\(/.*\)$|\1\tfile\t\2|p'
        find [0-9]*/fd [0-9]*/cwd -maxdepth 1 -type l -printf '%p\t%l\n' 2>/dev/null \
            | sed -n 's|^\([0-9]*\)/fd/[0-9]*\t|\1\tfile\t|p; s|^\([0-9]*\)/cwd\t|\1\tfolder\t|p'
    } | sed 's| (deleted)$||' | grep -v "^$$"$'\t' | LC_ALL=C sort -u || true)
}
# The first PATH that a process uses or is in, whole path components compared, as
# "PATH<TAB>PID<TAB>KIND<TAB>HELD"; fails where none is.
in_use() { # PATH...
    [ $# -gt 0 ] || return 1
    printf '%s\n' "$@" | awk -F'\t' 'NR == FNR { sub(/\/$/, ""); path[++n] = $0; next }
        { for (i = 1; i <= n; i++) if ($3 == path[i] || index($3, path[i] "/") == 1) {
              print path[i] "\t" $1 "\t" $2 "\t" $3; found = 1; exit } }
        END { exit !found }' - <(printf '%s\n' "$held")
}
# This user's Morvel programs, wherever they were started from: the app and morvel-host by the
# name of their program, and any program with a Morvel plug-in loaded. A line each: PID PATH.
morvel_processes() {
    local procs=("$proc"/[0-9]*)
    [ -e "${procs[0]}" ] || return 0
    local line
    {
        find "${procs[@]/%//exe}" -maxdepth 0 -user "$uid" -printf '%p %l\n' 2>/dev/null \
            | grep -E '/(Morvel|morvel|morvel-host)( \(deleted\))?$' || true
        find "${procs[@]/%//maps}" -maxdepth 0 -user "$uid" -print0 2>/dev/null \
            | xargs -0r grep -Hs -m 1 -E '/(lib)?Morvel\.so( \(deleted\))?$' \
            | sed 's|:[^ ]* [^ ]* [^ ]* [^ ]* [^ ]* *| |' || true
    } | while IFS= read -r line; do
        line=${line#"$proc"/}
        echo "${line%%/*} ${line#* }"
    done
}
# Whether a JACK server runs, any user's (a process's name is there for every user to read).
jack_server_runs() {
    grep -qx 'jackd\|jackdbus' <<<"$(cat "$proc"/[0-9]*/comm 2>/dev/null || true)"
}

# The mounts, a line each: "MOUNTPOINT<TAB>TYPE<TAB>OPTIONS" (the mount's own options).
mount_table=
read_mounts() {
    mount_table=$(awk '{ for (i = 7; $i != "-"; i++) ; p = $5
        gsub(/\\040/, " ", p); gsub(/\\011/, "\t", p); gsub(/\\012/, "\n", p); gsub(/\\134/, "\\", p)
        print p "\t" $(i + 1) "\t" $6 }' "$proc/self/mountinfo" 2>/dev/null || true)
}
# The mount points at or below the real path PATH, "MOUNTPOINT<TAB>TYPE" each, deepest first.
mounts_below() { # PATH
    P=$1 awk -F'\t' '$1 == ENVIRON["P"] || index($1, ENVIRON["P"] "/") == 1 { print $1 "\t" $2 }' <<<"$mount_table" \
        | LC_ALL=C sort -ru
}
# The mount that the real path PATH lies on: "MOUNTPOINT<TAB>TYPE<TAB>OPTIONS".
mount_of() { # PATH
    P=$1 awk -F'\t' '($1 == "/" || $1 == ENVIRON["P"] || index(ENVIRON["P"], $1 "/") == 1) && length($1) >= best {
        best = length($1); line = $0 } END { print line }' <<<"$mount_table"
}

# The record's lines by kind, read and sorted once: the lines after KIND, a line each (whatever
# blanks or wildcards they hold), sorted bytewise.
declare -A record_lines=()
read_record() {
    [ -f "$morvel_record" ] || return 0
    local line kind
    while IFS= read -r line; do
        kind=${line%% *}
        [ "$kind" != "$line" ] || continue
        record_lines[$kind]+=${line#* }$'\n'
    done < <(LC_ALL=C sort -u "$morvel_record")
}
recorded() { # KIND
    printf '%s' "${record_lines[$1]:-}"
}

# The locales that /etc/locale.gen enables (locale-gen generates them), as localedef lists
# them: de_DE.UTF-8 there is de_DE.utf8 here, the codeset in lower case, without dashes.
normal_locale() {
    awk '{ n = index($0, "."); if (n) $0 = substr($0, 1, n) tolower(substr($0, n + 1)); gsub(/-/, ""); print }'
}
enabled_locales() {
    [ ! -f "$locale_gen" ] || sed -n 's/^[[:space:]]*\([^#[:space:]][^[:space:]]*\).*/\1/p' "$locale_gen" | normal_locale
}

# Why the machine uses the package locales, of its own, or nothing: removing it deletes the
# locale archive with every locale in it, and purging it /etc/locale.gen and /etc/default/locale.
locales_used() {
    local own enabled
    own=$(localedef --list-archive 2>/dev/null | grep -vxF -f <(recorded locale) || true)
    enabled=$(enabled_locales)
    if [ -n "$own" ]; then echo "the locale archive holds $(echo $own)"
    elif [ -n "$enabled" ]; then echo "$locale_gen enables $(echo $enabled)"
    elif grep -qs '^[[:space:]]*[A-Z_]*=.' "$default_locale"; then echo "$default_locale sets the default locale"
    fi
}
# The configuration files of PACKAGE... that have changed since they were installed (a purge
# deletes them): their conffiles and those that ucf keeps for them. "PACKAGE<TAB>PATH" each.
changed_config() { # PACKAGE...
    local sums files=()
    sums=$({ dpkg-query -W -f='${Package}\n${Conffiles}\n' "$@" 2>/dev/null \
                 | awk '/^[^ ]/ { p = $1 } /^ / && NF >= 2 && $2 != "newconffile" && $3 != "obsolete" { print p "\t" $2 "\t" $1 }'
             [ ! -f "$ucf/registry" ] || [ ! -f "$ucf/hashfile" ] \
                 || awk 'FNR == 1 { f++ } f == 1 { want[$1] } f == 2 { sum[$2] = $1 }
                         f == 3 && ($1 in want) && ($NF in sum) { print $1 "\t" sum[$NF] "\t" $NF }' \
                        <(printf '%s\n' "$@") "$ucf/hashfile" "$ucf/registry"; } || true)
    # Each file that exists and can be read, summed once; one that cannot be read tells nothing.
    [ -z "$sums" ] || mapfile -t files < <(cut -f3 <<<"$sums" | LC_ALL=C sort -u | while IFS= read -r f; do [ ! -r "$root$f" ] || echo "$root$f"; done)
    [ ${#files[@]} -gt 0 ] || return 0
    R=$root awk -F'\t' 'NR == FNR { now[$2] = $1; next } (ENVIRON["R"] $3 in now) && now[ENVIRON["R"] $3] != $2 { print $1 "\t" $3 }' \
        <(md5sum -- "${files[@]}" | sed 's/^\([0-9a-f]*\)  /\1\t/') - <<<"$sums"
}

# Sets purge, kept, chosen and used: of the record's packages still installed, those apt would
# remove as unneeded once they count as brought in by others (asked of apt with a copy of its
# marks), those that other packages need, those that apt brought in and the user has since
# marked as installed by hand (asked for by name), which count as the user's, and those the
# machine has come to use since ("NAME (WHY)" each), which stay as they are.
purge=() kept=() chosen=() used=()
plan_packages() {
    local present scratch unneeded auto why
    present=$(LC_ALL=C comm -12 <( { recorded package; recorded dependency; } | LC_ALL=C sort -u) <(echo "$installed"))
    [ -n "$present" ] || return 0
    # Of those apt brought in, the ones now marked by hand, but not by these scripts.
    local brought
    mapfile -t brought < <(LC_ALL=C comm -12 <(recorded dependency) <(echo "$present") | LC_ALL=C comm -23 - <(recorded manual))
    if [ ${#brought[@]} -gt 0 ]; then
        auto=$(apt-mark showauto "${brought[@]}" | LC_ALL=C sort -u)
        mapfile -t chosen < <(LC_ALL=C comm -23 <(printf '%s\n' "${brought[@]}") <(echo "$auto") | grep .)
    fi
    [ ${#chosen[@]} -eq 0 ] || present=$(LC_ALL=C comm -23 <(echo "$present") <(printf '%s\n' "${chosen[@]}"))
    # The purge would delete the user's later choices: locales' (above), jackd2's realtime
    # priority for the audio group, and changed configuration files.
    if grep -qx locales <<<"$present" && why=$(locales_used) && [ -n "$why" ]; then
        used+=("locales ($why)")
    fi
    if grep -qx jackd2 <<<"$present" && [ -e "$realtime" ]; then
        used+=("jackd2 ($realtime enables realtime priority)")
    fi
    local package path
    while IFS=$'\t' read -r package path; do
        [[ " ${used[*]%% *} " == *" $package "* ]] || used+=("$package ($path changed since the set-up)")
    done < <(changed_config $present)
    [ ${#used[@]} -eq 0 ] || present=$(LC_ALL=C comm -23 <(echo "$present") <(printf '%s\n' "${used[@]%% *}" | LC_ALL=C sort))
    [ -n "$present" ] || return 0
    scratch=$(mktemp -d)
    cp "$root/var/lib/apt/extended_states" "$scratch/states" 2>/dev/null || : > "$scratch/states"
    # shellcheck disable=SC2086
    apt-mark -o Dir::State::extended_states="$scratch/states" auto $present > /dev/null
    # Only a dependency keeps a package: one that a package Morvel did not bring recommends or
    # suggests was missing before the set-up and can be missing again.
    unneeded=$(apt-get -s -o Dir::State::extended_states="$scratch/states" \
        -o APT::AutoRemove::RecommendsImportant=false -o APT::AutoRemove::SuggestsImportant=false autoremove \
        | sed -n 's/^Remv \([^ :]*\).*/\1/p' | LC_ALL=C sort -u)
    rm -rf "$scratch"
    mapfile -t purge < <(LC_ALL=C comm -12 <(echo "$present") <(echo "$unneeded") | grep .)
    mapfile -t kept < <(LC_ALL=C comm -23 <(echo "$present") <(echo "$unneeded") | grep .)
    [ ${#purge[@]} -gt 0 ] || return 0
    # apt's own answer to the purge, which must remove these and nothing else.
    local removes
    removes=$(apt-get -s purge "${purge[@]}" | sed -n 's/^Purg \([^ :]*\).*/\1/p' | LC_ALL=C sort -u)
    if [ "$removes" != "$(printf '%s\n' "${purge[@]}")" ]; then
        echo "apt would also remove $(LC_ALL=C comm -13 <(printf '%s\n' "${purge[@]}") <(echo "$removes") | tr '\n' ' ')" >&2
        echo "to purge $(printf '%s ' "${purge[@]}"); nothing was removed" >&2
        exit 1
    fi
}

# Fails, unless rm can remove every PATH with all it holds, naming each that it cannot with the
# causes and the command that mends them: a mount point at or below it (rm would reach into
# another file system), a read-only mount, an immutable or append-only file, and, but for root,
# a folder that this user may not change (their own: chmod; another's: chown) or another's file
# in another's sticky folder. Looked at in one pass for all, as processes are dear.
check_removable() { # PATH...
    local items=() path i
    for path; do [ ! -e "$path" ] && [ ! -L "$path" ] || items+=("$path"); done
    [ ${#items[@]} -gt 0 ] || return 0
    local parents=() findings
    mapfile -t parents < <(realpath -m -- "${items[@]%/*}")
    # What keeps each item (by its number) from going: "NUMBER<TAB>KIND<TAB>PATH[<TAB>MORE]".
    findings=$({
        local dirs=()
        for i in "${!items[@]}"; do
            path=${items[$i]}
            printf 'I\t%s\t%s\t%s\t%s\n' "$i" "$path" "${parents[$i]}/${path##*/}" "$([ -d "$path" ] && ! [ -L "$path" ] && echo 1)"
            [ -d "$path" ] && ! [ -L "$path" ] && dirs+=("$path")
            [ "$uid" -ne 0 ] || continue
            # Its folder, which this user must be able to change.
            if ! [ -w "${path%/*}/" ] || ! [ -x "${path%/*}/" ]; then
                printf 'F\t%s\tfolder\t%s\n' "$i" "${path%/*}"
            elif [ -k "${path%/*}/" ] && ! [ -O "${path%/*}" ] && ! [ -O "$path" ]; then
                printf 'F\t%s\ttheirs\t%s\n' "$i" "$path"
            fi
        done
        sed 's/^/M\t/' <<<"$mount_table"
        { lsattr -d -- "${items[@]%/*}"; find "${items[@]}" -xdev \( -type f -o -type d \) -print0 | xargs -0r lsattr -d --; } \
            2>/dev/null | awk '$1 ~ /[ia]/ { sub(/^[^ ]* /, "L\t"); print }'
        [ "$uid" -eq 0 ] || [ ${#dirs[@]} -eq 0 ] \
            || find "${dirs[@]}" -xdev \( -type d ! \( -readable -writable -executable \) -printf 'B\t%U\t%m\t%p\n' \) , \
                    \( -type d -perm -1000 ! -user "$uid" -printf 'S\t%p\n' \) , \( ! -user "$uid" -printf 'O\t%p\n' \) 2>/dev/null
    } | awk -F'\t' -v OFS='\t' -v uid="$uid" '
        function under(p, q) { return p == q || index(p, q "/") == 1 }
        function owner(p) { for (k = 1; k <= n; k++) if (under(p, item[k])) return k }
        $1 == "I" { n++; num[n] = $2; item[n] = $3; real[n] = $4; dir[n] = $5
                    parent[n] = $3; sub(/\/[^\/]*$/, "", parent[n]); rparent[n] = $4; sub(/\/[^\/]*$/, "", rparent[n]); next }
        $1 == "F" { print $2, $3, $4; next }
        $1 == "M" { for (k = 1; k <= n; k++) {
                        if (dir[k] && under($2, real[k])) print num[k], "mount", $2, $3
                        if (($2 == "/" || under(rparent[k], $2)) && length($2) >= best[k]) {
                            best[k] = length($2); on[k] = $2; ro[k] = ("," $4 ",") ~ /,ro,/ } }
                    next }
        $1 == "L" { locked[$2]; for (k = 1; k <= n; k++) if (under($2, item[k]) || $2 == parent[k]) print num[k], "locked", $2; next }
        $1 == "B" { if (!($4 in locked) && (k = owner($4))) print num[k], ($2 == uid ? "mine" : "theirs"), $4, $3; next }
        $1 == "S" { sticky[$2]; next }
        $1 == "O" { p = $2; sub(/\/[^\/]*$/, "", p); if ((p in sticky) && (k = owner($2))) print num[k], "theirs", $2; next }
        END { for (k = 1; k <= n; k++) if (ro[k]) print num[k], "ro", on[k] }' | LC_ALL=C sort -s -t$'\t' -k1,1n)
    [ -n "$findings" ] || return 0
    local problems=() kind what more last=
    local causes=() mends=() locked=() theirs=() mine=() folder= chmod_too=false ro=
    flush() {
        [ -n "$last" ] || return 0
        path=${items[$last]}
        # Below a mount point nothing is looked at; on a read-only mount every folder refuses
        # change: the mount is the cause.
        if [ ${#causes[@]} -gt 0 ]; then
            :
        elif [ -n "$ro" ]; then
            causes+=("it lies on the read-only mount $(shown "$ro")")
            mends+=("${sudo_}mount -o remount,rw $(shown "$ro")")
        else
            if [ ${#locked[@]} -gt 0 ]; then
                causes+=("$(example "${locked[@]}") is immutable or append-only")
                mends+=("${sudo_}chattr -ia ${locked[*]}")
            fi
            if [ -n "$folder" ]; then
                if [ -O "$folder" ]; then causes+=("its folder $(shown "$folder") is yours, but you may not change it")
                else causes+=("its folder $(shown "$folder") is $(owner_name "$folder/")'s"); mends+=("sudo chown $(chown_spec) $(shown "$folder")"); fi
                mends+=("chmod u+rwx $(shown "$folder")")
            fi
            if [ ${#theirs[@]} -gt 0 ]; then
                causes+=("it holds $(example "${theirs[@]}"), which $([ ${#theirs[@]} -eq 1 ] && echo is || echo are) not yours")
                mends+=("sudo chown -R $(chown_spec) $(shown "$path")")
            fi
            [ ${#mine[@]} -eq 0 ] || causes+=("it holds $(example "${mine[@]}"), a folder of yours that you may not change")
            [ ${#mine[@]} -eq 0 ] && ! $chmod_too || mends+=("chmod -R u+rwX $(shown "$path")")
        fi
        if [ ${#causes[@]} -gt 0 ]; then
            local joined
            printf -v joined '%s; ' "${causes[@]}"
            printf -v joined '%s: %smend with: %s' "$(shown "$path")" "$joined" "${mends[0]}"
            [ ${#mends[@]} -eq 1 ] || joined+=$(printf ' && %s' "${mends[@]:1}")
            problems+=("$joined")
        fi
        causes=() mends=() locked=() theirs=() mine=() folder= chmod_too=false ro=
    }
    while IFS=$'\t' read -r i kind what more; do
        [ "$i" = "$last" ] || { flush; last=$i; }
        case $kind in
            mount)
                causes+=("$(shown "$what") is a mount point ($more)")
                if [[ $more == fuse* ]] && [ "$uid" -ne 0 ]; then mends+=("fusermount3 -u $(shown "$what")")
                else mends+=("${sudo_}umount $(shown "$what")"); fi ;;
            ro) ro=$what ;;
            locked) locked+=("$(shown "$what")") ;;
            folder) folder=$what ;;
            theirs|mine)
                if [ "$kind" = mine ]; then mine+=("$(shown "$what")"); else theirs+=("$(shown "$what")"); fi
                [ -z "$more" ] || [ $((8#$more & 8#700)) -eq $((8#700)) ] || chmod_too=true ;;
        esac
    done <<<"$findings"
    flush
    [ ${#problems[@]} -gt 0 ] || return 0
    echo "These cannot be removed as they are:" >&2
    printf '  %s\n' "${problems[@]}" >&2
    echo "then run the uninstall again; nothing was removed" >&2
    exit 1
}
# FIRST, or FIRST and N more.
example() { # PATH...
    printf '%s' "$1"
    [ $# -eq 1 ] || printf ' and %d more' $(($# - 1))
}

# How much room the clone takes, "the source and build/": "890 MB: the source 170 MB and build/
# 720 MB", or the source's alone.
clone_room() {
    local sizes=() what=("$clone")
    # build/ first: du counts each file once, so the clone's figure is then the rest.
    [ ! -d "$clone/build" ] || what=("$clone/build" "$clone")
    mapfile -t sizes < <(du -skx -- "${what[@]}" 2>/dev/null | cut -f1)
    awk -v n=${#sizes[@]} -v b="${sizes[0]:-0}" -v s="${sizes[1]:-0}" '
        function size(k) { return k >= 1048576 ? sprintf("%.1f GB", k / 1048576) : k >= 1024 ? sprintf("%d MB", k / 1024 + 0.5) : sprintf("%d kB", k) }
        BEGIN { if (n == 2) print size(b + s) ": the source " size(s) " and build/ " size(b); else print size(b) }'
}

# What a program's use of a place stops: "Morvel is running" where it is one of Morvel's files.
report_use() { # USE (as in_use prints it) MORVEL_FILES
    local item pid kind what name
    IFS=$'\t' read -r item pid kind what <<<"$1"
    name=$(cat "$proc/$pid/comm" 2>/dev/null || echo unknown)
    if [ "$kind" = folder ]; then
        echo "a program is in $(shown "$what") (process $pid, $name): leave that folder or quit the program, then run the uninstall again; nothing was removed" >&2
    elif [ "$2" = true ]; then
        echo "Morvel is running (a program uses $(shown "$item"): process $pid, $name): quit it, then run the uninstall again; nothing was removed" >&2
    else
        echo "a program uses $(shown "$item") (process $pid, $name): quit it, then run the uninstall again; nothing was removed" >&2
    fi
    exit 1
}

main() {
    check_owner
    read_record
    read_held
    read_mounts
    local path left i home_files=() inside=() caches=() folders=() locales=() locales_enabled=() marks=() locks=() debs=()
    local store=false registry=false
    # By their real paths (~/.local/bin/morvel may be a link), in one call. One that the clone
    # lies in stays, and the clone with it.
    local real=()
    mapfile -t real < <(realpath -m -- "${morvel_home_files[@]/#/$morvel_home/}")
    for i in "${!morvel_home_files[@]}"; do
        path=${morvel_home_files[$i]}
        [ -e "$morvel_home/$path" ] || [ -L "$morvel_home/$path" ] || continue
        if ! [ -L "$morvel_home/$path" ] && [[ $clone/ == "${real[$i]}"/* ]]; then inside+=("$path"); else home_files+=("$path"); fi
    done
    # A home that holds neither the record nor any of Morvel's files holds no set-up: a wrong
    # HOME, or the user's that a set-up through sudo left out.
    if $clone_mine && [ ! -f "$morvel_record" ] && [ ${#home_files[@]} -eq 0 ]; then
        local back
        back=$(way_back)
        if [ -n "$back" ]; then
            echo "$morvel_home holds no Morvel set-up (no record of one and none of Morvel's files); nothing was removed" >&2
            echo "$back" >&2
        else
            echo "$morvel_home holds no Morvel set-up (no record of one and none of Morvel's files): run the uninstall as the user who ran the set-up, in their own login; nothing was removed" >&2
        fi
        exit 1
    fi
    # A folder line must name a folder inside the home: not absolute, and not led out of it by
    # .. or a link.
    local lines=() resolved=()
    mapfile -t lines < <(recorded folder)
    [ ${#lines[@]} -eq 0 ] || mapfile -t resolved < <(realpath -m -- "${lines[@]/#/$home_real/}")
    for i in "${!lines[@]}"; do
        path=${lines[$i]}
        if [[ -z $path || $path == /* || ${resolved[$i]} != "$home_real"/* ]]; then
            echo "warning: the record's line \"folder $path\" names no folder inside $morvel_home: it is ignored" >&2
        elif [ ! -d "$morvel_home/$path" ]; then
            continue
        elif [[ " ${morvel_home_caches[*]} " == *" $path "* ]]; then
            caches+=("$path")
        else
            folders+=("$path")
        fi
    done
    # Nothing goes while a program uses it or is in it: a Morvel first.
    local use running
    ! use=$(in_use "${real[@]}") || report_use "$use" true
    running=$(morvel_processes | head -n 1)
    if [ -n "$running" ]; then
        echo "Morvel is running (process ${running%% *}, ${running#* }): quit it, then run the uninstall again; nothing was removed" >&2
        exit 1
    fi
    local places=()
    mapfile -t places < <(realpath -m -- "${caches[@]/#/$morvel_home/}" "${folders[@]/#/$morvel_home/}" "$morvel_record" \
                                         "${root_outputs[@]/#/$clone/}")
    ! use=$(in_use "${places[@]}") || report_use "$use" false
    local have
    have=$(locale -a 2>/dev/null || true)
    mapfile -t lines < <(recorded locale)
    for path in "${lines[@]}"; do
        grep -qxF -- "$path" <<<"$have" || continue
        if grep -qxF -- "$(normal_locale <<<"$path")" <<<"$(enabled_locales)"; then locales_enabled+=("$path"); else locales+=("$path"); fi
    done
    # The archive goes with the last locale in it.
    local archive_goes=false
    if [ ${#locales[@]} -gt 0 ] && [ -f "$archive" ] && left=$(localedef --list-archive 2>/dev/null) \
       && [ -z "$(grep -vxF -f <(printf '%s\n' "${locales[@]}") <<<"$left" || true)" ]; then
        archive_goes=true
    fi
    [ -d "$jack_store" ] && [ -O "$jack_store" ] && ! in_use "$jack_store" >/dev/null && store=true
    [ -f "$jack_registry" ] && [ -O "$jack_registry" ] && ! jack_server_runs && registry=true
    for path in "${old_locks[@]}"; do
        [ -O "$path" ] && locks+=("$path")
    done
    installed=$(installed_packages)
    plan_packages
    # The marks the scripts set to installed by hand on packages that were there before, where
    # they still are: put back.
    mapfile -t lines < <(LC_ALL=C comm -12 <(recorded manual) <(echo "$installed") \
                         | LC_ALL=C comm -23 - <( { recorded package; recorded dependency; } | LC_ALL=C sort -u))
    if [ ${#lines[@]} -gt 0 ]; then
        mapfile -t marks < <(LC_ALL=C comm -23 <(printf '%s\n' "${lines[@]}") <(apt-mark showauto "${lines[@]}" | LC_ALL=C sort -u) | grep .)
    fi
    local name deb
    for name in "${purge[@]}" "${kept[@]}"; do
        for deb in "$archives/${name}"_*.deb; do [ -e "$deb" ] && debs+=("$deb"); done
    done

    # Everything this user removes must be removable, before anything is changed.
    local removed=("${home_files[@]/#/$morvel_home/}" "${caches[@]/#/$morvel_home/}" "$morvel_record" "${root_outputs[@]/#/$clone/}")
    $store && removed+=("$jack_store")
    check_removable "${removed[@]}"

    # ~ is this user's home; root's, through sudo, is named whole.
    local shown_home=\~
    $clone_mine || shown_home=$morvel_home
    tilde() { printf " $shown_home/%s" "$@"; }
    echo "This removes:"
    [ ${#home_files[@]} -eq 0 ] || echo "  in $morvel_home: ${home_files[*]}"
    [[ " ${home_files[*]} " != *" Morvel "* ]] \
        || echo "    ($shown_home/Morvel with your own presets, shapes and wave tables: copy what you want to keep first)"
    [ ${#inside[@]} -eq 0 ] || echo "  (not$(tilde "${inside[@]}"): your clone lies in it)"
    [ ${#caches[@]} -eq 0 ] || echo "  the caches$(tilde "${caches[@]}")"
    [ ${#folders[@]} -eq 0 ] || echo "  these folders, once empty, which were missing before the set-up:$(tilde "${folders[@]}")"
    $store && echo "  $jack_store, JACK's metadata store"
    $registry && echo "  $jack_registry, the JACK servers' registry"
    [ ${#locks[@]} -eq 0 ] || echo "  ${locks[*]}"
    [ ${#locales[@]} -eq 0 ] || echo "  the locale ${locales[*]}"
    $archive_goes && echo "  the locale archive $archive, which holds no other locale"
    [ ${#locales_enabled[@]} -eq 0 ] || echo "  (the locale ${locales_enabled[*]} stays: $locale_gen enables it)"
    [ ${#purge[@]} -eq 0 ] || echo "  the packages that the set-up installed (purged): ${purge[*]}"
    [ ${#debs[@]} -eq 0 ] || echo "  the downloaded files of the set-up's packages in $archives: ${debs[*]##*/}"
    [ ${#kept[@]} -eq 0 ] \
        || echo "  (kept, as other packages need them, and marked as installed automatically, so that they go with the last package that needs them: ${kept[*]})"
    [ ${#chosen[@]} -eq 0 ] || echo "  (kept, as you have since installed them yourself: ${chosen[*]})"
    [ ${#used[@]} -eq 0 ] || echo "  (kept, as the machine has come to use them since: $(printf '%s, ' "${used[@]}" | sed 's/, $//'))"
    [ ${#marks[@]} -eq 0 ] || echo "  the set-up's marks of installed by hand, back to installed automatically as before: ${marks[*]}"
    local had_record=false
    [ -f "$morvel_record" ] && had_record=true
    if $had_record; then
        echo "  the record of what the set-up added, $morvel_record"
    elif $clone_mine; then
        echo "  (no record of the packages that the set-up installed: a set-up before the record; none is purged)"
    else
        echo "  (no record in $morvel_home of packages that a set-up installed: none is purged)"
    fi
    local outputs=
    if $clone_mine; then
        echo "  (not the clone $(shown "$clone"): it stays as you made it)"
    else
        outputs=$(outputs_text 0)
        echo "  in the clone $clone, what a set-up or tests through sudo made: $outputs (the clone stays: it is $(owner_name "$clone")'s)"
    fi
    printf 'Remove all this? [y/N] '
    local answer=
    read -r answer || true
    [[ $answer =~ ^[yY] ]] || { echo "nothing was removed"; exit 1; }

    # Marked automatic: those other packages need, and those the set-up had marked by hand.
    local to_auto=("${kept[@]}" "${marks[@]}")
    if [ ${#purge[@]} -gt 0 ] || [ ${#debs[@]} -gt 0 ] || [ ${#locales[@]} -gt 0 ] || [ ${#to_auto[@]} -gt 0 ]; then
        if ! find_root; then
            echo "Root or sudo is needed for the packages, their marks and the locale; ask an administrator to run" >&2
            [ ${#locales[@]} -eq 0 ] || echo "    localedef --delete-from-archive ${locales[*]}" >&2
            [ ${#purge[@]} -eq 0 ] || echo "    apt-get purge ${purge[*]}" >&2
            [ ${#debs[@]} -eq 0 ] || echo "    rm -f$(printf ' %q' "${debs[@]}")" >&2
            [ ${#to_auto[@]} -eq 0 ] || echo "    apt-mark auto ${to_auto[*]}" >&2
            echo "then run the uninstall again; nothing was removed" >&2
            exit 1
        fi
    fi
    # What the answer waited for may have changed: check again.
    read_mounts
    check_removable "${removed[@]}"

    # The steps, in order, a function and a label each; where one fails, what is left is said,
    # and the record keeps it.
    local steps=() labels=()
    [ ${#locales[@]} -eq 0 ] || { steps+=(delete_locales); labels+=("delete the locale ${locales[*]}"); }
    [ ${#purge[@]} -eq 0 ] && [ ${#debs[@]} -eq 0 ] \
        || { steps+=(purge_packages); labels+=("purge the packages ${purge[*]}, with the downloaded files"); }
    [ ${#to_auto[@]} -eq 0 ] || { steps+=(mark_auto); labels+=("mark as installed automatically: ${to_auto[*]}"); }
    steps+=(remove_home)
    labels+=("remove Morvel's files, the caches, the record and the folders from $morvel_home")
    delete_locales() {
        "${as_root[@]}" localedef --delete-from-archive "${locales[@]}" || return 1
        # The archive that generating the locale made; glibc needs none without locales in it.
        if $archive_goes && left=$(localedef --list-archive 2>/dev/null) && [ -z "$left" ]; then
            "${as_root[@]}" rm -f "$archive" || return 1
        fi
        unrecord "${locales[@]/#/locale }"
    }
    purge_packages() {
        if [ ${#purge[@]} -gt 0 ]; then
            # A dpkg that another apt holds is waited for a while, not failed at once.
            "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 purge -y "${purge[@]}" || return 1
            unrecord "${purge[@]/#/package }" "${purge[@]/#/dependency }"
        fi
        [ ${#debs[@]} -eq 0 ] || "${as_root[@]}" rm -f "${debs[@]}"
    }
    mark_auto() {
        "${as_root[@]}" apt-mark auto "${to_auto[@]}" > /dev/null || return 1
        [ ${#marks[@]} -eq 0 ] || unrecord "${marks[@]/#/manual }"
    }
    # Folders on their own file system only: where a mount came meanwhile, rm stops at it.
    remove_home() {
        rm -rf --one-file-system -- "${home_files[@]/#/$morvel_home/}" "${caches[@]/#/$morvel_home/}" || return 1
        if $store; then rm -rf --one-file-system "$jack_store" || return 1; fi
        if $registry; then rm -f "$jack_registry" || return 1; fi
        rm -f -- "${locks[@]}" "$morvel_record" || return 1
        # The deepest first, and each only once it is empty.
        local empty
        mapfile -t empty < <(printf '%s\n' "${morvel_record%/*}" "${folders[@]/#/$morvel_home/}" | LC_ALL=C sort -ru)
        rmdir -- "${empty[@]}" 2>/dev/null || true
    }
    local left_to_do
    for i in "${!steps[@]}"; do
        "${steps[$i]}" && continue
        printf -v left_to_do '%s; ' "${labels[@]:i}"
        echo "The uninstall could not ${labels[$i]}; left to do: ${left_to_do%; }." >&2
        echo "The record keeps what is left: once that is mended, run the uninstall again to finish" >&2
        exit 1
    done
    # Last, root's outputs in another's clone, which the record does not name: where that fails,
    # the command that finishes it.
    if ! $clone_mine && ! rm -rf --one-file-system -- "${root_outputs[@]/#/$clone/}"; then
        echo "The uninstall could not remove all of $outputs in $clone; once that is mended, remove what is left with: rm -rf$(printf ' %q' "${root_outputs[@]/#/$clone/}")" >&2
        exit 1
    fi

    [ ${#kept[@]} -eq 0 ] || echo "kept, as other packages need them, and marked as installed automatically: ${kept[*]}"
    [ ${#chosen[@]} -eq 0 ] || echo "kept, as you have since installed them yourself: ${chosen[*]}"
    [ ${#used[@]} -eq 0 ] || echo "kept, as the machine has come to use them since: $(printf '%s, ' "${used[@]}" | sed 's/, $//')"
    [ ${#marks[@]} -eq 0 ] || echo "marked as installed automatically again, as before the set-up: ${marks[*]}"
    [ ${#locales_enabled[@]} -eq 0 ] || echo "the locale ${locales_enabled[*]} stays: $locale_gen enables it"
    [ ${#inside[@]} -eq 0 ] || echo "kept$(tilde "${inside[@]}"), as your clone lies in it"
    if [ ${#home_files[@]} -gt 0 ] && ! $clone_mine; then
        echo "Morvel is removed from $morvel_home. A host that had found it there reports it missing until its next plug-in scan."
    elif [ ${#home_files[@]} -gt 0 ]; then
        echo "Morvel is removed. A host that had found it reports it missing until its next plug-in scan."
    elif $had_record; then
        echo "None of Morvel's files was in $morvel_home; what the record named is removed."
    fi
    if ! $clone_mine; then
        echo "removed $outputs from the clone $clone, which stays"
        return
    fi
    # Root's outputs, which a set-up through sudo left, go with root's own uninstall first.
    local back
    back=$(way_back)
    [ -z "$back" ] || echo "$back"
    echo "Your clone $(shown "$clone") stays as you made it; it takes $(clone_room)."
    echo "To remove it too${back:+, after that}: rm -rf $(shown "$clone")"
}

# Sourced (as the tests do), it only defines what it does.
[ "${BASH_SOURCE[0]}" != "$0" ] || { main "$@"; exit; }
