#!/usr/bin/env bash
# Removes what Morvel's scripts made for the user who ran the set-up, from any folder:
#   - Morvel's files in the home folder (~/Morvel whole, with the presets, shapes and wave
#     tables saved there);
#   - what the record (scripts/record.sh) says that Morvel's scripts added: the compiler's and
#     the desktop settings' caches and the folders that were missing before, a folder only once
#     it is empty and no program is in it; the packages, with the set-up's downloaded files (and
#     those that an interrupted purge left half removed or selected for removal); the
#     de_DE.UTF-8 locale (and the locale archive, where that leaves it empty); the marks of
#     packages it set to installed by hand, put back; then the record. What the machine has come
#     to use since stays: a package that another installed package needs (marked as installed
#     automatically, so that it goes with the last one that needs it), one that apt brought in
#     and the user has since asked for by name, one whose configuration files have changed since,
#     locales while the machine has or asks for a locale of its own, and a locale that
#     /etc/locale.gen enables or a login's settings (/etc/default/locale, /etc/environment) set.
#     While another user's set-up on this machine relies on the packages (the machine's note,
#     scripts/record.sh), the packages, marks and locale stay for that user, and this user's lines
#     of them go into that note: the last of those users' uninstall removes them. A noted user
#     whose home holds no set-up (removed by hand) has their line taken out;
#   - JACK's metadata store in /dev/shm, which a JACK client leaves when no server runs, where
#     no program uses it, and the JACK servers' registry there, which the tests' server leaves,
#     while no JACK server runs;
#   - the settings lock that earlier builds kept in /var/tmp, where it is this user's.
# The clone stays as the user made it, build/ and morvel-demo.wav too, and so does a place that
# holds the clone or lies in it, judged by what the file system says they are, not by their
# paths: the last lines say how much room the clone takes and the command that removes it. The
# exception is root on another user's clone that holds root's outputs, left by a set-up through
# sudo: then root's set-up goes with those outputs, which the user cannot remove, and the clone
# stays.
# Runs only as the clone's owner in their own home (under sudo, HOME is root's). Removes
# nothing where the home holds no set-up, where the record or the machine's note cannot be read,
# where dpkg was interrupted midway (apt's answers would be wrong), while a Morvel runs or a
# program uses or is in what it would remove whole, or where rm would fail or reach into a
# mount: before anything changes, it
# names each such place with the command that mends it, then says what it will remove and asks
# once. After the answer it reads the machine's note again, under its lock, which it holds to
# the end (what another user's set-up or uninstall did meanwhile counts, and none changes the
# note until this run ends), checks again and removes the files at once, before the packages
# (apt may wait minutes for its lock). That check, which reads the mount table last, is what
# guards against a mount, as rm's --one-file-system stops only at one of another file system;
# a mount made after it that rm meets is named. Where a step fails anyway, or the run is
# interrupted, it says what is left, which the record keeps for the next run.
#
# MORVEL_SYSTEM_ROOT: a folder that stands for / where /proc (self/mountinfo among it), /dev/shm,
# /var/tmp, /etc, apt's and ucf's state, the machine's note, apt's downloads and the locale
# archive lie (the tests'). Sourced, the script only defines its functions.
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
clone=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
source "$clone/scripts/record.sh"
source "$clone/scripts/clone-owner.sh"
root=${MORVEL_SYSTEM_ROOT:-}
proc=$root/proc
home_real=$(realpath -m "$morvel_home")
uid=$(id -u)
source "$clone/scripts/removal.sh"
jack_store=$root/dev/shm/jack_db-$uid
jack_registry=$root/dev/shm/jack-shm-registry
old_locks=("$root/var/tmp/propertyFileLock-$uid" "$root/var/tmp/propertyFileLock")
archive=$root/usr/lib/locale/locale-archive
archives=$root/var/cache/apt/archives
dpkg_journal=$root/var/lib/dpkg/updates
locale_gen=$root/etc/locale.gen
default_locale=$root/etc/default/locale
environment=$root/etc/environment
ucf=$root/var/lib/ucf
realtime=$root/etc/security/limits.d/audio.conf
# The clone is this user's, or another's that root's set-up through sudo left its outputs in
# (root's outputs go).
clone_mine=true
root_outputs=()

# Only the clone's owner, with a home of their own: under sudo, HOME is root's, which holds no
# record, while the user's files and packages would stay.
check_owner() {
    ! [ -O "$clone" ] && [ "$EUID" -eq 0 ] && mapfile -t root_outputs < <(outputs_of 0)
    if [ ${#root_outputs[@]} -gt 0 ]; then
        clone_mine=false
        require_home_owner "the uninstall" "nothing was removed"
    else
        require_clone_owner "the uninstall" "nothing was removed"
        tilde_home=$morvel_home tilde_real=$home_real
    fi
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

# The machine's note (scripts/record.sh): the other users whose set-up relies on the packages,
# by name, and whether this user's is noted. A noted user counts until the account lookup says
# there is no such account (getent's 2); where it fails otherwise (a directory service down),
# they are named by number. A note that cannot be read stops the uninstall.
others=() noted=false
read_machine_note() {
    others=() noted=false
    note_readable || { echo "then run the uninstall again; nothing was removed" >&2; exit 1; }
    [ -f "$morvel_machine_note" ] || return 0
    local line entry code
    while IFS= read -r line; do
        [[ $line == "user "* ]] || continue
        [ "${line#user }" != "$uid" ] || { noted=true; continue; }
        code=0
        entry=$(getent passwd "${line#user }") || code=$?
        if [ "$code" -eq 0 ] && [ -n "${entry%%:*}" ]; then others+=("${entry%%:*}")
        elif [ "$code" -ne 2 ]; then others+=("user ${line#user }"); fi
    done < "$morvel_machine_note"
}

# Stops where the record exists but cannot be read whole (root's, from a run through sudo, say):
# its packages would stay, with nothing left that names them.
record_readable() {
    local dir=${morvel_record%/*} mend=
    [ -d "$dir" ] || return 0
    if [ -r "$dir" ] && [ -x "$dir" ] && { [ ! -e "$morvel_record" ] || [ -r "$morvel_record" ]; }; then return 0; fi
    { [ -O "$dir" ] && { [ ! -e "$morvel_record" ] || [ -O "$morvel_record" ]; }; } || mend="sudo chown -R $(chown_spec) $(shown "$dir") && "
    echo "The record of what the set-up added, $(shown "$morvel_record"), cannot be read; mend with: ${mend}chmod -R u+rwX $(shown "$dir")" >&2
    echo "then run the uninstall again; nothing was removed" >&2
    exit 1
}

# The record's lines by kind, read and sorted once: the lines after KIND, a line each (whatever
# blanks or wildcards they hold), sorted bytewise. The last user whose set-up relies on the
# packages takes over the lines that those before handed over to the machine's note.
declare -A record_lines=()
read_record() {
    local sources=() lines line kind
    record_lines=()
    [ ! -f "$morvel_record" ] || sources+=("$morvel_record")
    [ ${#others[@]} -gt 0 ] || [ ! -f "$morvel_machine_note" ] || sources+=("$morvel_machine_note")
    [ ${#sources[@]} -gt 0 ] || return 0
    lines=$(LC_ALL=C sort -u "${sources[@]}")
    while IFS= read -r line; do
        kind=${line%% *}
        [ -n "$kind" ] && [ "$kind" != "$line" ] || continue
        record_lines[$kind]+=${line#* }$'\n'
    done <<<"$lines"
}
recorded() { # KIND
    printf '%s' "${record_lines[$1]:-}"
}

# A locale's name as localedef lists it, into VAR: de_DE.UTF-8 is de_DE.utf8 there, all after the
# dot in lower case, without dashes.
normal_locale() { # VAR NAME
    local name=$2 rest
    if [[ $name == *.* ]]; then
        rest=${name#*.}
        name=${name%%.*}.${rest,,}
    fi
    printf -v "$1" '%s' "${name//-/}"
}
# The machine's locale settings, read once: enabled, the locales that /etc/locale.gen enables
# (locale-gen generates them); login_settings, what a login's environment takes from
# /etc/default/locale and /etc/environment (pam_env reads both, and skips "export"),
# "FILE<TAB>NAME<TAB>VALUE" each, the value unquoted, and for LANG and LC_* the locale it names.
enabled=() login_settings=()
read_locale_settings() {
    local file line first name value
    local setting='^[[:space:]]*(export[[:space:]]+)?([A-Za-z_][A-Za-z0-9_]*)=["'"'"']?([^"'"'"'[:space:]]*)'
    enabled=() login_settings=()
    if [ -f "$locale_gen" ]; then
        while read -r first _; do
            [[ -z $first || $first == \#* ]] || { normal_locale first "$first"; enabled+=("$first"); }
        done < "$locale_gen"
    fi
    for file in "$default_locale" "$environment"; do
        [ -f "$file" ] || continue
        while IFS= read -r line || [ -n "$line" ]; do
            [[ $line =~ $setting ]] || continue
            name=${BASH_REMATCH[2]} value=${BASH_REMATCH[3]}
            [[ ! $name =~ ^(LANG|LC_[A-Z_]+)$ ]] || normal_locale value "$value"
            login_settings+=("$file"$'\t'"$name"$'\t'"$value")
        done < "$file"
    done
}

# Why the machine uses the package locales, or nothing: purging it deletes /etc/locale.gen,
# /etc/default/locale and the locale archive with every locale in it (those that go aside).
locales_used() {
    local entry name own=()
    local -A going=()
    for name in "${locales[@]}"; do going[$name]=1; done
    while IFS= read -r name; do [ -z "$name" ] || [ -n "${going[$name]:-}" ] || own+=("$name"); done < <(localedef --list-archive 2>/dev/null || true)
    if [ ${#enabled[@]} -gt 0 ]; then echo "$locale_gen enables ${enabled[*]}"; return; fi
    for entry in "${login_settings[@]}"; do
        [ "${entry%%$'\t'*}" != "$default_locale" ] || { echo "$default_locale sets the default locale"; return; }
    done
    [ ${#own[@]} -eq 0 ] || echo "the locale archive holds ${own[*]}"
}
# Sets locales and locales_kept: the recorded locales that exist go, but those that
# /etc/locale.gen enables or a login's settings name, which stay with the reason.
plan_locales() {
    local name normal entry file setting value why
    local -A have=()
    while IFS= read -r name; do [ -z "$name" ] || have[$name]=1; done < <(locale -a 2>/dev/null || true)
    read_locale_settings
    while IFS= read -r name; do
        [ -n "$name" ] && [ -n "${have[$name]:-}" ] || continue
        normal_locale normal "$name"
        why=
        for entry in "${enabled[@]}"; do [ "$entry" != "$normal" ] || why="$locale_gen enables it"; done
        for entry in "${login_settings[@]}"; do
            [ -z "$why" ] || break
            IFS=$'\t' read -r file setting value <<<"$entry"
            [[ ! $setting =~ ^(LANG|LC_[A-Z_]+)$ || $value != "$normal" ]] || why="$file sets it"
        done
        if [ -n "$why" ]; then locales_kept+=("the locale $name stays: $why"); else locales+=("$name"); fi
    done <<<"${record_lines[locale]:-}"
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
# remove as unneeded once they count as brought in by others, those that another installed
# package needs (other than those that go: an orphan of the user's, say, which apt's
# autoremove takes later with them), those that apt brought in and the user has since marked
# as installed by hand (asked for by name), which count as the user's, and those the machine
# has come to use since ("NAME (WHY)" each), which stay as they are. Asked of apt with marks of
# its own, where these alone are installed automatically. Those of them that an interrupted
# purge removed, but whose configuration files it left, are purged too. Each list sorted
# bytewise.
purge=() kept=() chosen=() used=()
plan_packages() {
    local name package path why scratch present=() brought=() leftover=()
    local -A candidate=() manual_line=() auto=() unneeded=()
    while IFS= read -r name; do
        [ -n "$name" ] || continue
        if [ -n "${is_installed[$name]:-}" ]; then candidate[$name]=1; elif [ -n "${config_left[$name]:-}" ]; then leftover+=("$name"); fi
    done <<<"${record_lines[package]:-}${record_lines[dependency]:-}"
    [ ${#candidate[@]} -gt 0 ] || [ ${#leftover[@]} -gt 0 ] || return 0
    # Of those apt brought in, the ones now marked by hand, but not by these scripts. A purge
    # that was interrupted has taken the marks of those it was to remove, which dpkg still
    # holds selected for removal: those are not the user's.
    while IFS= read -r name; do [ -z "$name" ] || manual_line[$name]=1; done <<<"${record_lines[manual]:-}"
    while IFS= read -r name; do
        if [ -n "$name" ] && [ -n "${candidate[$name]:-}" ] && [ -z "${manual_line[$name]:-}" ]; then brought+=("$name"); fi
    done <<<"${record_lines[dependency]:-}"
    if [ ${#brought[@]} -gt 0 ]; then
        while IFS= read -r name; do auto[$name]=1; done < <(apt-mark showauto "${brought[@]}")
        for name in "${brought[@]}"; do
            [ -n "${auto[$name]:-}" ] || [ -n "${deselected[$name]:-}" ] || { chosen+=("$name"); unset "candidate[$name]"; }
        done
    fi
    # The purge would delete the user's later choices: locales' (above), jackd2's realtime
    # priority for the audio group, and changed configuration files.
    if [ -n "${candidate[locales]:-}" ] && why=$(locales_used) && [ -n "$why" ]; then
        used+=("locales ($why)")
    fi
    if [ -n "${candidate[jackd2]:-}" ] && [ -e "$realtime" ]; then
        used+=("jackd2 ($realtime enables realtime priority)")
    fi
    present=("${!candidate[@]}" "${leftover[@]}")
    [ ${#present[@]} -eq 0 ] || while IFS=$'\t' read -r package path; do
        [[ " ${used[*]%% *} " == *" $package "* ]] || used+=("$package ($path changed since the set-up)")
    done < <(changed_config "${present[@]}")
    if [ ${#used[@]} -gt 0 ]; then
        local left=()
        for name in "${used[@]%% *}"; do unset "candidate[$name]"; done
        for name in "${leftover[@]}"; do [[ " ${used[*]%% *} " == *" $name "* ]] || left+=("$name"); done
        leftover=("${left[@]}")
    fi
    mapfile -t present < <(printf '%s\n' "${!candidate[@]}" | grep . | LC_ALL=C sort)
    if [ ${#present[@]} -gt 0 ]; then
        scratch=$(mktemp -d)
        : > "$scratch/states"
        apt-mark -o Dir::State::extended_states="$scratch/states" auto "${present[@]}" > /dev/null
        # Only a dependency keeps a package: one that a package Morvel did not bring recommends
        # or suggests was missing before the set-up and can be missing again.
        while IFS= read -r name; do unneeded[$name]=1; done < <(apt-get -s -o Dir::State::extended_states="$scratch/states" \
            -o APT::AutoRemove::RecommendsImportant=false -o APT::AutoRemove::SuggestsImportant=false autoremove \
            | sed -n 's/^Remv \([^ :]*\).*/\1/p')
        rm -rf "$scratch"
        for name in "${present[@]}"; do
            if [ -n "${unneeded[$name]:-}" ]; then purge+=("$name"); else kept+=("$name"); fi
        done
    fi
    [ ${#leftover[@]} -eq 0 ] || mapfile -t purge < <(printf '%s\n' "${purge[@]}" "${leftover[@]}" | grep . | LC_ALL=C sort)
    [ ${#purge[@]} -gt 0 ] || return 0
    # apt's own answer to the purge, which must remove these and nothing else (purged, or only
    # removed where a package is half installed): where it would take more, they stay with the
    # others that are needed.
    local removes want
    removes=$(apt-get -s purge "${purge[@]}" | sed -n 's/^\(Purg\|Remv\) \([^ :]*\).*/\2/p' | LC_ALL=C sort -u)
    printf -v want '%s\n' "${purge[@]}"
    if [ "$removes" != "${want%$'\n'}" ]; then
        kept=("${present[@]}")
        purge=()
    fi
}

# The machine's part, while another user's set-up relies on it: hand_over, the record's lines
# that go to the machine's note. Else: the locales (above), the packages (above); to_auto, the
# packages to mark as installed automatically, not yet so marked (those other packages need,
# and those the set-up had marked by hand, marks); debs, the set-up's downloaded files; and
# whether the locale archive goes.
hand_over=() locales=() locales_kept=() marks=() to_auto=() debs=() archive_goes=false
# The packages dpkg holds installed, wholly or in part, those of them it holds selected for
# removal, and those removed whose configuration files are left.
declare -A is_installed=() deselected=() config_left=()
plan_machine() {
    hand_over=() locales=() locales_kept=() purge=() kept=() chosen=() used=() marks=() to_auto=() debs=() archive_goes=false
    if [ ${#others[@]} -gt 0 ]; then
        [ ! -f "$morvel_record" ] || mapfile -t hand_over < <(grep -E '^(package|dependency|download|manual|locale) ' "$morvel_record" \
                                                             | grep -vxF -f <(cat "$morvel_machine_note" 2>/dev/null) || true)
        return 0
    fi
    local name path manual=() lines=() left
    local -A ours=() auto=() marked_manual=() deb=()
    # A dpkg run that was stopped midway (its terminal closed during a purge) leaves a journal
    # that apt does not read: its answers would be about packages that are gone.
    if [ -n "${record_lines[package]:-}${record_lines[dependency]:-}" ] && compgen -G "$dpkg_journal/[0-9]*" > /dev/null; then
        echo "dpkg was interrupted (an apt or dpkg run stopped midway), so apt cannot tell what the packages need; mend with: ${sudo_}dpkg --configure -a" >&2
        echo "then run the uninstall again; nothing was removed" >&2
        exit 1
    fi
    plan_locales
    local status want
    is_installed=() deselected=() config_left=()
    while read -r status want name; do
        case $status in
            not-installed) ;;
            config-files) config_left[$name]=1 ;;
            *) is_installed[$name]=1
               [ "$want" = install ] || [ "$want" = hold ] || deselected[$name]=1 ;;
        esac
    done < <(dpkg-query -W -f='${db:Status-Status} ${db:Status-Want} ${Package}\n' 2>/dev/null)
    plan_packages
    # The marks the scripts set to installed by hand on packages that were there before, where
    # they still are, to be put back; with those other packages need, marked as installed
    # automatically: only those not so marked yet, as after an administrator ran the lines below.
    while IFS= read -r name; do [ -z "$name" ] || ours[$name]=1; done <<<"${record_lines[package]:-}${record_lines[dependency]:-}"
    while IFS= read -r name; do
        if [ -n "$name" ] && [ -n "${is_installed[$name]:-}" ] && [ -z "${ours[$name]:-}" ]; then manual+=("$name"); marked_manual[$name]=1; fi
    done <<<"${record_lines[manual]:-}"
    mapfile -t lines < <(printf '%s\n' "${manual[@]}" "${kept[@]}" | grep . | LC_ALL=C sort -u)
    if [ ${#lines[@]} -gt 0 ]; then
        while IFS= read -r name; do auto[$name]=1; done < <(apt-mark showauto "${lines[@]}")
        for name in "${lines[@]}"; do
            [ -n "${auto[$name]:-}" ] && continue
            to_auto+=("$name")
            [ -z "${marked_manual[$name]:-}" ] || marks+=("$name")
        done
    fi
    # The set-up's downloads go, whatever keeps their packages: those the record names (a file
    # name, nothing else) and, for records from before it named them, those of its packages (of
    # those purged since, too, where a run was stopped before it removed them).
    while IFS= read -r name; do
        [[ -z $name || $name != *.deb || $name == */* ]] || [ ! -f "$archives/$name" ] || deb[$archives/$name]=1
    done <<<"${record_lines[download]:-}"
    for name in "${!ours[@]}"; do
        for path in "$archives/$name"_*.deb; do [ ! -f "$path" ] || deb[$path]=1; done
    done
    [ ${#deb[@]} -eq 0 ] || mapfile -t debs < <(printf '%s\n' "${!deb[@]}" | LC_ALL=C sort)
    # The archive goes with the last locale in it.
    if [ ${#locales[@]} -gt 0 ] && [ -f "$archive" ] && left=$(localedef --list-archive 2>/dev/null) \
       && [ -z "$(grep -vxF -f <(printf '%s\n' "${locales[@]}") <<<"$left" || true)" ]; then
        archive_goes=true
    fi
}
# Whether the machine's part needs root: the packages, marks, locale, files of apt's or the note.
machine_changes() {
    note_changes=false
    if [ ${#others[@]} -gt 0 ]; then
        [ ${#hand_over[@]} -eq 0 ] && ! $noted || note_changes=true
    else
        [ ! -f "$morvel_machine_note" ] || note_changes=true
    fi
    [ ${#purge[@]} -gt 0 ] || [ ${#debs[@]} -gt 0 ] || [ ${#locales[@]} -gt 0 ] || [ ${#to_auto[@]} -gt 0 ] || $note_changes
}
# What the machine's part removes, as listed before the question.
say_machine() {
    [ ${#locales[@]} -eq 0 ] || echo "  the locale ${locales[*]}"
    ! $archive_goes || echo "  the locale archive $archive, which holds no other locale"
    [ ${#purge[@]} -eq 0 ] || echo "  the packages that the set-up installed (purged): ${purge[*]}"
    [ ${#debs[@]} -eq 0 ] || echo "  the downloaded files of the set-up's packages in $archives: ${debs[*]##*/}"
    [ ${#marks[@]} -eq 0 ] || echo "  the set-up's marks of installed by hand, back to installed automatically as before: ${marks[*]}"
    return 0
}
# Where root cannot be had: the commands an administrator can run, and the stop.
administrator_lines() {
    echo "Root or sudo is needed for the packages, their marks, the locale and the machine's note; ask an administrator to run" >&2
    [ ${#locales[@]} -eq 0 ] || echo "    localedef --delete-from-archive ${locales[*]}" >&2
    [ ${#purge[@]} -eq 0 ] || echo "    apt-get purge ${purge[*]}" >&2
    [ ${#debs[@]} -eq 0 ] || echo "    rm -f$(printf ' %q' "${debs[@]}")" >&2
    [ ${#to_auto[@]} -eq 0 ] || echo "    apt-mark auto ${to_auto[*]}" >&2
    [ ${#hand_over[@]} -eq 0 ] || echo "    printf '%s\\n'$(printf ' %q' "${hand_over[@]}") >> $morvel_machine_note" >&2
    if [ ${#others[@]} -gt 0 ]; then
        ! $noted || echo "    sed -i '/^user $uid\$/d' $morvel_machine_note" >&2
    elif [ -f "$morvel_machine_note" ]; then
        echo "    rm $morvel_machine_note" >&2
    fi
    echo "then run the uninstall again; nothing was removed" >&2
    exit 1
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

# What a program's use of a place that goes whole stops, named by what the program holds:
# "Morvel is running" where that is one of Morvel's files.
report_use() { # USE (as in_use prints it) MORVEL_FILES
    local item pid kind what name
    IFS=$'\t' read -r item pid kind what <<<"$1"
    name=$(cat "$proc/$pid/comm" 2>/dev/null || echo unknown)
    if [ "$kind" = folder ]; then
        echo "a program is in $(shown "$what") (process $pid, $name): leave that folder or quit the program, then run the uninstall again; nothing was removed" >&2
    elif [ "$2" = true ]; then
        echo "Morvel is running (a program uses $(shown "$what"): process $pid, $name): quit it, then run the uninstall again; nothing was removed" >&2
    else
        echo "a program uses $(shown "$what") (process $pid, $name): quit it, then run the uninstall again; nothing was removed" >&2
    fi
    exit 1
}

# Of the places PATH..., those that hold the clone and those that lie in it, by what the file
# system says they are (device and inode), so that neither a link nor a bind mount hides that:
# their numbers, a line each, "holds N" or "in N". The clone is what the user sees as it: its
# tree is walked into the mounts and through the links in it (build/ on a disk of its own, or a
# link to a scratch folder).
clone_places() { # PATH...
    [ $# -gt 0 ] || return 0
    local i
    { printf 'C\t%s\0' "$(stat -c '%d:%i' -- "$clone")"
      find -L "$clone" -printf 'T\t%D:%i\0' 2>/dev/null || true
      for ((i = 0; i < $#; i++)); do printf 'N\t%s\t%s\0' "$i" "${@:i+1:1}"; done
      # Each place as it is (a link not followed), and its folders but those behind a link.
      find "$@" -maxdepth 0 -printf 'P\t%D:%i\t%p\0' 2>/dev/null || true
      find "$@" -xdev -type d -printf 'D\t%D:%i\t%H\0' 2>/dev/null || true
    } | awk -v RS='\0' -F'\t' '
        function rest(   s) { s = $0; sub(/^[^\t]*\t[^\t]*\t/, "", s); return s }
        $1 == "C" { clone = $2; next } $1 == "T" { tree[$2]; next } $1 == "N" { number[rest()] = $2; next }
        $1 == "P" { place[number[rest()]] = $2; next }
        $1 == "D" && $2 == clone && !held[number[rest()]]++ { print "holds " number[rest()] }
        END { for (i in place) if (!(i in held) && place[i] in tree) print "in " i }'
}

main() {
    check_owner
    record_readable
    read_machine_note
    read_record
    read_held
    local path i home_files=() holding=() lying=() caches=() folders=() locks=()
    local store=false registry=false unnoted=false
    # A home that holds neither the record nor any of Morvel's files holds no set-up: a wrong
    # HOME, or the user's that a set-up through sudo left out. Where the machine's note names
    # this user and this is their own home, they removed Morvel by hand: their line goes.
    for path in "${morvel_home_files[@]}"; do
        [ ! -e "$morvel_home/$path" ] && [ ! -L "$morvel_home/$path" ] || home_files+=("$path")
    done
    if $clone_mine && [ ! -f "$morvel_record" ] && [ ${#home_files[@]} -eq 0 ]; then
        local back account
        account=$(getent passwd "$uid" | cut -d: -f6 || true)
        if $noted && [ -n "$account" ] && [ "$(realpath -m "$account")" = "$home_real" ]; then
            unnoted=true
        else
            back=$(way_back)
            if [ -n "$back" ]; then
                echo "$morvel_home holds no Morvel set-up (no record of one and none of Morvel's files); nothing was removed" >&2
                echo "$back" >&2
            else
                echo "$morvel_home holds no Morvel set-up (no record of one and none of Morvel's files): run the uninstall as the user who ran the set-up, in their own login; nothing was removed" >&2
            fi
            exit 1
        fi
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
    # What goes whole stays where it holds the clone or lies in it, and the clone with it.
    local whole=("${home_files[@]}" "${caches[@]}") relation n
    home_files=() caches=()
    while read -r relation n; do
        if [ "$relation" = holds ]; then holding+=("${whole[$n]}"); else lying+=("${whole[$n]}"); fi
        whole[$n]=
    done < <(clone_places "${whole[@]/#/$morvel_home/}")
    for path in "${whole[@]}"; do
        [ -n "$path" ] || continue
        if [[ " ${morvel_home_caches[*]} " == *" $path "* ]]; then caches+=("$path"); else home_files+=("$path"); fi
    done
    # Nothing goes while a program uses or is in what goes whole: a Morvel first. Morvel's files
    # by their real paths (~/.local/bin/morvel may be a link), in one call.
    local real=() places=()
    [ ${#home_files[@]} -eq 0 ] || mapfile -t real < <(realpath -m -- "${home_files[@]/#/$morvel_home/}")
    mapfile -t places < <(realpath -m -- "${caches[@]/#/$morvel_home/}" "$morvel_record" "${root_outputs[@]/#/$clone/}")
    check_unused() {
        local use running
        ! use=$(in_use "${real[@]}") || report_use "$use" true
        running=$(morvel_processes | head -n 1)
        if [ -n "$running" ]; then
            echo "Morvel is running (process ${running%% *}, ${running#* }): quit it, then run the uninstall again; nothing was removed" >&2
            exit 1
        fi
        ! use=$(in_use "${places[@]}") || report_use "$use" false
    }
    check_unused
    [ -d "$jack_store" ] && [ -O "$jack_store" ] && ! in_use "$jack_store" >/dev/null && store=true
    [ -f "$jack_registry" ] && [ -O "$jack_registry" ] && ! jack_server_runs && registry=true
    for path in "${old_locks[@]}"; do
        [ -O "$path" ] && locks+=("$path")
    done
    # The machine's part: while another user's set-up relies on it, handed over to the machine's
    # note; else undone, but for what the machine has come to use since.
    plan_machine

    # Everything this user removes must be removable, before anything is changed.
    # The files go first, the record last.
    local files=("${home_files[@]/#/$morvel_home/}" "${caches[@]/#/$morvel_home/}" "${root_outputs[@]/#/$clone/}" "${locks[@]}")
    $store && files+=("$jack_store")
    $registry && files+=("$jack_registry")
    local removed=("${files[@]}" "$morvel_record")
    refuse() { echo "then run the uninstall again; nothing was removed" >&2; exit 1; }
    check_removable "${removed[@]}" || refuse

    # ~ is this user's home; root's, through sudo, is named whole.
    local shown_home=\~ your=your
    $clone_mine || shown_home=$morvel_home your=the
    tilde() { printf " $shown_home/%s" "$@"; }
    echo "This removes:"
    [ ${#home_files[@]} -eq 0 ] || echo "  in $morvel_home: ${home_files[*]}"
    [[ " ${home_files[*]} " != *" Morvel "* ]] \
        || echo "    ($shown_home/Morvel with your own presets, shapes and wave tables: copy what you want to keep first)"
    [ ${#caches[@]} -eq 0 ] || echo "  the caches$(tilde "${caches[@]}")"
    [ ${#folders[@]} -eq 0 ] || echo "  these folders, once empty, which were missing before the set-up:$(tilde "${folders[@]}")"
    $store && echo "  $jack_store, JACK's metadata store"
    $registry && echo "  $jack_registry, the JACK servers' registry"
    [ ${#locks[@]} -eq 0 ] || echo "  ${locks[*]}"
    say_machine
    local had_record=false
    [ -f "$morvel_record" ] && had_record=true
    if $had_record; then
        echo "  the record of what the set-up added, $morvel_record"
    elif $unnoted; then
        echo "  your line in the machine's note $morvel_machine_note: $morvel_home holds no Morvel set-up (it was removed by hand)"
    elif $clone_mine; then
        echo "  (no record of the packages that the set-up installed: a set-up before the record; none is purged)"
    else
        echo "  (no record in $morvel_home of packages that a set-up installed: none is purged)"
    fi
    # What stays, said before the question and again at the end.
    local stays=()
    say_stays() {
        local users
        stays=()
        [ ${#holding[@]} -eq 0 ] || stays+=("$(tilde "${holding[@]}") stays: $your clone lies in it")
        if [ ${#lying[@]} -eq 1 ]; then stays+=("$(tilde "${lying[@]}") stays: it lies in $your clone")
        elif [ ${#lying[@]} -gt 1 ]; then stays+=("$(tilde "${lying[@]}") stay: they lie in $your clone"); fi
        if [ ${#others[@]} -gt 0 ]; then
            printf -v users '%s, ' "${others[@]}"
            users=${users%, }
            stays+=("the packages, marks and locale that Morvel's set-ups added stay: the Morvel set-up of $users on this machine relies on them, and the last of those uninstalls removes them")
        fi
        stays+=("${locales_kept[@]}")
        [ ${#kept[@]} -eq 0 ] \
            || stays+=("kept, as other packages need them, and marked as installed automatically, so that they go with the last package that needs them: ${kept[*]}")
        [ ${#chosen[@]} -eq 0 ] || stays+=("kept, as you have since installed them yourself: ${chosen[*]}")
        [ ${#used[@]} -eq 0 ] || stays+=("kept, as the machine has come to use them since: $(printf '%s, ' "${used[@]}" | sed 's/, $//')")
    }
    say_stays
    [ ${#stays[@]} -eq 0 ] || printf '  (%s)\n' "${stays[@]# }"
    local outputs=
    if $clone_mine; then
        echo "  (not the clone $(shown "$clone"): it stays as you made it)"
    else
        outputs=$(outputs_text 0)
        echo "  in the clone $clone, what a set-up or tests through sudo made: $outputs (the clone stays: it is $(owner_name "$clone")'s)"
    fi
    # Interrupted (Ctrl-C, a hang-up, kill), it says what is left: nothing yet, or the steps from
    # the one it was in.
    local step_at= left_to_do asking=false
    interrupted() {
        [ -n "$strict_signal" ] || return 0
        strict_worded=true
        if [ -z "$step_at" ]; then
            # Off the question's line.
            $asking && echo >&2
            echo "The uninstall was interrupted ($strict_signal); nothing was removed" >&2
        else
            printf -v left_to_do '%s; ' "${labels[@]:step_at}"
            echo "The uninstall was interrupted ($strict_signal); left to do: ${left_to_do%; }." >&2
            echo "The record keeps what is left: run the uninstall again to finish" >&2
        fi
    }
    at_exit interrupted
    printf 'Remove all this? [y/N] '
    local answer= asking=true
    read -r answer || true
    asking=false
    [[ $answer =~ ^[yY] ]] || { echo "nothing was removed"; exit 1; }

    ! machine_changes || find_root || administrator_lines
    # What another user's set-up or uninstall did while the question waited: the note read
    # again, under its lock, which this run holds until it ends, so that no other changes it
    # meanwhile. Where that changes whether others rely on the packages, so does the plan.
    if [ "$root_asked" = 0 ] || [ -d "${morvel_machine_note%/*}" ]; then
        lock_machine_note || { echo "could not take the lock of the machine's note ${morvel_machine_note%/*}; nothing was removed" >&2; exit 1; }
        local had_others=${#others[@]}
        read_machine_note
        if [ "$had_others" -gt 0 ] && [ ${#others[@]} -eq 0 ]; then
            read_record
            plan_machine
            echo "No other user's Morvel set-up relies on the machine's packages any more (the note changed while the question waited): this removes besides"
            say_machine
        elif [ "$had_others" -eq 0 ] && [ ${#others[@]} -gt 0 ]; then
            plan_machine
            echo "Another user's Morvel set-up relies on the machine's packages now (the note changed while the question waited): the packages, marks and locale stay"
        fi
        say_stays
        ! machine_changes || find_root || administrator_lines
    fi
    # What the answer (and sudo's password) waited for may have changed: checked again, and the
    # files removed right after, before the packages, which may wait minutes for apt's lock.
    read_held
    check_unused
    check_removable "${removed[@]}" || refuse

    # The steps, in order, a function and a label each; where one fails, what is left is said,
    # and the record keeps it.
    local steps=(remove_files) labels=("remove Morvel's files and the caches")
    [ ${#locales[@]} -eq 0 ] || { steps+=(delete_locales); labels+=("delete the locale ${locales[*]}"); }
    [ ${#purge[@]} -eq 0 ] && [ ${#debs[@]} -eq 0 ] \
        || { steps+=(purge_packages); labels+=("purge the packages ${purge[*]}, with the downloaded files"); }
    [ ${#to_auto[@]} -eq 0 ] || { steps+=(mark_auto); labels+=("mark as installed automatically: ${to_auto[*]}"); }
    ! $note_changes || { steps+=(update_note); labels+=("update the machine's note $morvel_machine_note"); }
    steps+=(remove_record)
    labels+=("remove the record and the folders that were missing before")
    # The checks above are what guard: rm's --one-file-system stops only at a mount of another
    # file system, not at a bind mount of the same one. A mount made since is named after all.
    remove_files() {
        rm -rf --one-file-system -- "${files[@]}" || { check_removable "${files[@]}" || true; return 1; }
    }
    delete_locales() {
        as_root localedef --delete-from-archive "${locales[@]}" || return 1
        # The archive that generating the locale made; glibc needs none without locales in it.
        if $archive_goes && left=$(localedef --list-archive 2>/dev/null) && [ -z "$left" ]; then
            as_root rm -f "$archive" || return 1
        fi
        unrecord "${locales[@]/#/locale }"
    }
    purge_packages() {
        if [ ${#purge[@]} -gt 0 ]; then
            # A dpkg that another apt holds is waited for a while, not failed at once. Where sudo
            # runs apt on a terminal of its own (Debian's use_pty), Ctrl-C reaches apt alone,
            # which ends dpkg's run first: its exit code says whether the step is done.
            as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 purge -y "${purge[@]}" || return 1
            # One that was half installed is only removed: its configuration files go in a second.
            local left=()
            mapfile -t left < <(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${purge[@]}" 2>/dev/null | sed -n 's/^config-files //p')
            [ ${#left[@]} -eq 0 ] || as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 purge -y "${left[@]}" || return 1
            unrecord "${purge[@]/#/package }" "${purge[@]/#/dependency }"
        fi
        [ ${#debs[@]} -eq 0 ] || as_root rm -f "${debs[@]}"
    }
    mark_auto() {
        as_root apt-mark auto "${to_auto[@]}" > /dev/null || return 1
        [ ${#marks[@]} -eq 0 ] || unrecord "${marks[@]/#/manual }"
    }
    # While others rely on the packages, this user's lines go to them; the last one's uninstall
    # takes the note away with the lines that it read.
    update_note() {
        if [ ${#others[@]} -gt 0 ]; then
            [ ${#hand_over[@]} -eq 0 ] || note_machine "${hand_over[@]}" || return 1
            ! $noted || unnote_machine "user $uid"
        else
            mapfile -t lines < "$morvel_machine_note"
            unnote_machine "${lines[@]}"
        fi
    }
    # A folder that a program is in stays, though empty.
    local busy=()
    remove_record() {
        rm -f -- "$morvel_record" || return 1
        local empty=() gone=() pid kind held_path
        local -A cwd=()
        mapfile -t empty < <(printf '%s\n' "${morvel_record%/*}" "${folders[@]/#/$morvel_home/}" | LC_ALL=C sort -ru)
        read_held
        # (A file held there is one deleted since, which keeps nothing.)
        while IFS=$'\t' read -r pid kind held_path; do cwd[$held_path]=$pid; done < <(grep $'\tfolder\t' <<<"$held" || true)
        for path in "${empty[@]}"; do
            if [ -n "${cwd[$path]:-}" ] && [ -z "$(find "$path" -mindepth 1 -print -quit 2>/dev/null)" ]; then
                busy+=("$path"$'\t'"${cwd[$path]}")
            else
                gone+=("$path")
            fi
        done
        # The deepest first, so that a folder whose folders went is empty by its turn.
        [ ${#gone[@]} -eq 0 ] || rmdir --ignore-fail-on-non-empty -- "${gone[@]}" 2>/dev/null || true
    }
    for step_at in "${!steps[@]}"; do
        "${steps[$step_at]}" && continue
        printf -v left_to_do '%s; ' "${labels[@]:step_at}"
        echo "The uninstall could not ${labels[$step_at]}; left to do: ${left_to_do%; }." >&2
        echo "The record keeps what is left: once that is mended, run the uninstall again to finish" >&2
        exit 1
    done
    step_at=

    [ ${#stays[@]} -eq 0 ] || printf '%s\n' "${stays[@]# }"
    local use pid
    for use in "${busy[@]}"; do
        IFS=$'\t' read -r path pid <<<"$use"
        echo "$(shown "$path") stays, though empty: a program is in it (process $pid, $(cat "$proc/$pid/comm" 2>/dev/null || echo unknown))"
    done
    [ ${#marks[@]} -eq 0 ] || echo "marked as installed automatically again, as before the set-up: ${marks[*]}"
    if [ ${#home_files[@]} -gt 0 ] && ! $clone_mine; then
        echo "Morvel is removed from $morvel_home. A host that had found it there reports it missing until its next plug-in scan."
    elif [ ${#home_files[@]} -gt 0 ]; then
        echo "Morvel is removed. A host that had found it reports it missing until its next plug-in scan."
    elif $had_record; then
        echo "None of Morvel's files was in $morvel_home; what the record named is removed."
    elif $unnoted; then
        echo "$morvel_home held no Morvel set-up: your line is taken out of the machine's note, $morvel_machine_note."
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
