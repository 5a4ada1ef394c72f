#!/usr/bin/env bash
# Removes Morvel for the user who ran the set-up, from any folder:
#   - Morvel's files in the home folder (~/Morvel whole, with the presets, shapes and wave
#     tables saved there);
#   - what the record (scripts/record.sh) says that Morvel's scripts added: the packages that
#     no package outside the record depends on, with their downloaded files; the de_DE.UTF-8
#     locale (and the locale archive, where that leaves it empty); the compiler's and the
#     desktop settings' caches and the folders that were missing before, a folder only once
#     it is empty; then the record. A recorded package that another package needs stays, marked
#     as installed automatically, so that it goes with the last package that needs it;
#   - JACK's metadata store in /dev/shm, which a JACK client leaves when no server runs, where
#     no program uses it, and the JACK servers' registry there, which the tests' server leaves,
#     while no JACK server runs;
#   - the settings lock that earlier builds kept in /var/tmp, where it is this user's;
#   - last, this clone, unless it holds work of the user's that exists nowhere else (changed or
#     untracked files, stashes, commits no remote has, linked worktrees).
# Runs only as the clone's owner in their own home (under sudo, HOME is root's); says what it
# will remove and asks once; removes nothing while a Morvel runs. A package is purged only when
# it is in the record (none that was installed before the set-up) and no package outside the
# record depends on it, as apt's autoremove tells once the record's packages count as brought in
# by others.
#
# MORVEL_UNINSTALL_ROOT: a folder that stands for / where /dev/shm, /var/tmp, apt's state and
# downloads and the locale archive lie (the tests').
set -euo pipefail
clone=$(cd "$(dirname "$0")/.." && pwd -P)
source "$clone/scripts/record.sh"
root=${MORVEL_UNINSTALL_ROOT:-}
uid=$(id -u)
jack_store=$root/dev/shm/jack_db-$uid
jack_registry=$root/dev/shm/jack-shm-registry
old_locks=("$root/var/tmp/propertyFileLock-$uid" "$root/var/tmp/propertyFileLock")
archive=$root/usr/lib/locale/locale-archive
archives=$root/var/cache/apt/archives

# Only the clone's owner, with a home of their own: under sudo, HOME is root's, which holds no
# record, and the user's clone would go while their files and packages stayed.
check_owner() {
    local owner name
    owner=$(stat -c %u "$clone")
    name=$(stat -c %U "$clone")
    [ "$name" != UNKNOWN ] || name="user $owner"
    if [ "$owner" != "$uid" ]; then
        echo "This clone is $name's: run the uninstall as $name, without sudo (it uses sudo itself where it must); nothing was removed" >&2
        exit 1
    fi
    if [ "$(stat -c %u "$morvel_home" 2>/dev/null)" != "$uid" ]; then
        echo "The home folder $morvel_home is not $name's: run the uninstall as $name, in $name's own login, without sudo; nothing was removed" >&2
        exit 1
    fi
}

# The files that processes map or hold open (of the processes this user may see; those that
# end meanwhile or are not this user's make the readers fail, which says nothing).
open_files=
read_open_files() {
    open_files=$({
        cat /proc/[0-9]*/maps 2>/dev/null | sed -n 's|^[^ ]* [^ ]* [^ ]* [^ ]* [^ ]* *||p' || true
        find /proc/[0-9]*/fd -maxdepth 1 -type l -printf '%l\n' 2>/dev/null || true
    } | LC_ALL=C sort -u)
}
# Whether one of them lies under PATH.
in_use() {
    P=$1 awk 'index($0, ENVIRON["P"]) == 1 { found = 1 } END { exit !found }' <<<"$open_files"
}
# Whether a JACK server runs, any user's (a process's name is there for every user to read).
jack_server_runs() {
    grep -qx 'jackd\|jackdbus' <<<"$(cat /proc/[0-9]*/comm 2>/dev/null || true)"
}

# The lines of the record after KIND, a line each (whatever blanks or wildcards they hold),
# sorted bytewise.
recorded() {
    [ -f "$morvel_record" ] || return 0
    sed -n "s/^$1 //p" "$morvel_record" | LC_ALL=C sort -u
}

# Whether PATH (from a record's folder line) names a folder inside the home: not absolute, and
# not led out of it by .. or a link.
inside_home() {
    local home resolved
    [[ -n $1 && $1 != /* ]] || return 1
    home=$(realpath -m "$morvel_home")
    resolved=$(realpath -m "$morvel_home/$1")
    [[ $resolved == "$home"/* ]]
}

# Sets clone_stays to why the clone stays: the work of the user's it holds that exists nowhere
# else, or that git cannot tell; empty when it goes. git is asked only once check_owner has
# made sure that the clone is this user's, as git insists.
clone_stays= clone_hint=
find_clone_work() {
    if ! command -v git >/dev/null; then
        clone_stays="git is not installed to tell whether it holds work of yours"
        return
    fi
    local errors top changed untracked stashes commits worktrees
    errors=$(mktemp)
    g() { LC_ALL=C git -C "$clone" --no-optional-locks "$@" 2>"$errors"; }
    if top=$(g rev-parse --show-toplevel) && [ "$(realpath -m "$top")" != "$clone" ]; then
        clone_stays="it is not a git repository of its own (it lies in the one at $top), so git cannot tell whether it holds work of yours"
    elif [ -z "$top" ] || ! { changed=$(g status --porcelain --untracked-files=no) \
             && untracked=$(g ls-files --others --exclude-per-directory=.gitignore) \
             && stashes=$(g stash list) && commits=$(g rev-list HEAD --branches --not --remotes) \
             && worktrees=$(g worktree list --porcelain); }; then
        clone_stays="git cannot tell whether it holds work of yours ($(head -n 1 "$errors"))"
    fi
    rm -f "$errors"
    [ -z "$clone_stays" ] || return 0
    # Files of another user's (a build run through sudo leaves root's) this user cannot remove.
    local foreign
    foreign=$(find "$clone" ! -user "$uid" -print -quit 2>/dev/null || true)
    if [ -n "$foreign" ]; then
        clone_stays="it holds files that are not yours, such as $foreign: remove it as their owner"
        return
    fi
    # The linked worktrees that still exist (git lists the main one first, and marks a linked
    # one whose folder is gone as prunable).
    local linked
    linked=$(awk 'function flush() { if (n > 1 && !gone) print path }
                  /^worktree / { flush(); path = substr($0, 10); gone = 0; n++ } /^prunable/ { gone = 1 } END { flush() }' <<<"$worktrees")
    local work=()
    # LINES PREFIX ONE MANY SUFFIX: notes the work, where LINES holds any, as PREFIX, its count
    # with the noun, and SUFFIX.
    add() {
        local n
        n=$(grep -c . <<<"$1" || true)
        [ "$n" -eq 1 ] && work+=("${2}1 $3$5")
        [ "$n" -le 1 ] || work+=("$2$n $4$5")
    }
    add "$changed" "changes to " "tracked file" "tracked files" ""
    add "$untracked" "" "untracked file" "untracked files" " that .gitignore does not cover"
    add "$stashes" "" stash stashes ""
    add "$commits" "" commit commits " that no remote-tracking branch has"
    add "$linked" "" "linked worktree" "linked worktrees" " ($(tr '\n' ' ' <<<"$linked" | sed 's/ $//'))"
    [ ${#work[@]} -eq 0 ] && return
    clone_stays="it holds work of yours that exists nowhere else: $(printf '%s; ' "${work[@]}" | sed 's/; $//')"
    clone_hint=$(printf '(once that work is safe elsewhere, remove the clone with: rm -rf %q)' "$clone")
}

# Sets purge and kept: of the record's packages still installed, those apt would remove as
# unneeded once they count as brought in by others (asked of apt with a copy of its marks),
# and those that other packages need.
purge=() kept=()
plan_packages() {
    local present scratch unneeded
    present=$(LC_ALL=C comm -12 <(recorded package) <(installed_packages))
    [ -n "$present" ] || return 0
    scratch=$(mktemp -d)
    cp "$root/var/lib/apt/extended_states" "$scratch/states" 2>/dev/null || : > "$scratch/states"
    # shellcheck disable=SC2086 # package names have no blanks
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

main() {
    check_owner
    read_open_files
    local path left home_files=() caches=() folders=() locales=() locks=() debs=() store=false registry=false
    for path in "${morvel_home_files[@]}"; do
        [ -e "$morvel_home/$path" ] && home_files+=("$path")
        if in_use "$(realpath -m "$morvel_home/$path")"; then
            echo "Morvel is running (a program uses ~/$path): quit it, then run the uninstall again" >&2
            exit 1
        fi
    done
    if in_use "$clone/build"; then
        echo "a program uses $clone/build: quit it, then run the uninstall again" >&2
        exit 1
    fi
    local lines=()
    mapfile -t lines < <(recorded folder)
    for path in "${lines[@]}"; do
        if ! inside_home "$path"; then
            echo "warning: the record's line \"folder $path\" names no folder inside $morvel_home: it is ignored" >&2
        elif [[ " ${morvel_home_caches[*]} " == *" $path "* ]]; then
            [ -e "$morvel_home/$path" ] && caches+=("$path")
        else
            folders+=("$path")
        fi
    done
    local have
    have=$(locale -a 2>/dev/null || true)
    mapfile -t lines < <(recorded locale)
    for path in "${lines[@]}"; do
        grep -qxF -- "$path" <<<"$have" && locales+=("$path")
    done
    # The archive goes with the last locale in it.
    local archive_goes=false
    if [ ${#locales[@]} -gt 0 ] && [ -f "$archive" ] && left=$(localedef --list-archive 2>/dev/null) \
       && [ -z "$(grep -vxF -f <(printf '%s\n' "${locales[@]}") <<<"$left" || true)" ]; then
        archive_goes=true
    fi
    [ -d "$jack_store" ] && [ -O "$jack_store" ] && ! in_use "$jack_store/" && store=true
    [ -f "$jack_registry" ] && [ -O "$jack_registry" ] && ! jack_server_runs && registry=true
    for path in "${old_locks[@]}"; do
        [ -O "$path" ] && locks+=("$path")
    done
    plan_packages
    local name deb
    for name in "${purge[@]}"; do
        for deb in "$archives/${name}"_*.deb; do [ -e "$deb" ] && debs+=("$deb"); done
    done
    find_clone_work

    tilde() { printf ' ~/%s' "$@"; }
    echo "This removes:"
    [ ${#home_files[@]} -eq 0 ] || echo "  in $morvel_home: ${home_files[*]}"
    [ -e "$morvel_home/Morvel" ] && echo "    (~/Morvel with your own presets, shapes and wave tables: copy what you want to keep first)"
    [ ${#caches[@]} -eq 0 ] || echo "  the caches$(tilde "${caches[@]}")"
    [ ${#folders[@]} -eq 0 ] || echo "  these folders, once empty, which were missing before the set-up:$(tilde "${folders[@]}")"
    $store && echo "  $jack_store, JACK's metadata store"
    $registry && echo "  $jack_registry, the JACK servers' registry"
    [ ${#locks[@]} -eq 0 ] || echo "  ${locks[*]}"
    [ ${#locales[@]} -eq 0 ] || echo "  the locale ${locales[*]}"
    $archive_goes && echo "  the locale archive $archive, which holds no other locale"
    [ ${#purge[@]} -eq 0 ] || echo "  the packages that the set-up installed (purged): ${purge[*]}"
    [ ${#debs[@]} -eq 0 ] || echo "  their downloaded files in $archives: ${debs[*]##*/}"
    [ ${#kept[@]} -eq 0 ] \
        || echo "  (kept, as other packages need them, and marked as installed automatically, so that they go with the last package that needs them: ${kept[*]})"
    if [ -f "$morvel_record" ]; then
        echo "  the record of what the set-up added, $morvel_record"
    else
        echo "  (no record of the packages that the set-up installed: a set-up before the record; none is purged)"
    fi
    if [ -z "$clone_stays" ]; then
        echo "  the clone $clone"
    else
        echo "  (the clone $clone stays: $clone_stays)"
    fi
    printf 'Remove all this? [y/N] '
    local answer=
    read -r answer || true
    [[ $answer =~ ^[yY] ]] || { echo "nothing was removed"; exit 1; }

    if [ ${#purge[@]} -gt 0 ] || [ ${#locales[@]} -gt 0 ] || [ ${#kept[@]} -gt 0 ]; then
        if ! find_root; then
            echo "Root or sudo is needed for the packages and the locale; ask an administrator to run" >&2
            [ ${#locales[@]} -eq 0 ] || echo "    localedef --delete-from-archive ${locales[*]}" >&2
            [ ${#purge[@]} -eq 0 ] || echo "    apt-get purge ${purge[*]}" >&2
            [ ${#kept[@]} -eq 0 ] || echo "    apt-mark auto ${kept[*]}" >&2
            echo "then run the uninstall again; nothing was removed" >&2
            exit 1
        fi
        if [ ${#locales[@]} -gt 0 ]; then
            "${as_root[@]}" localedef --delete-from-archive "${locales[@]}"
            # The archive that generating the locale made; glibc needs none without locales in it.
            if $archive_goes && left=$(localedef --list-archive 2>/dev/null) && [ -z "$left" ]; then
                "${as_root[@]}" rm -f "$archive"
            fi
        fi
        if [ ${#purge[@]} -gt 0 ]; then
            "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y "${purge[@]}"
            [ ${#debs[@]} -eq 0 ] || "${as_root[@]}" rm -f "${debs[@]}"
        fi
        [ ${#kept[@]} -eq 0 ] || "${as_root[@]}" apt-mark auto "${kept[@]}" > /dev/null
    fi
    for path in "${home_files[@]}" "${caches[@]}"; do rm -rf "${morvel_home:?}/$path"; done
    $store && rm -rf "$jack_store"
    $registry && rm -f "$jack_registry"
    [ ${#locks[@]} -eq 0 ] || rm -f "${locks[@]}"
    rm -f "$morvel_record"
    rmdir "${morvel_record%/*}" 2>/dev/null || true
    # The deepest first, and each only once it is empty.
    [ ${#folders[@]} -eq 0 ] || mapfile -t folders < <(printf '%s\n' "${folders[@]}" | LC_ALL=C sort -r)
    for path in "${folders[@]}"; do
        rmdir "$morvel_home/$path" 2>/dev/null || true
    done
    [ ${#kept[@]} -eq 0 ] || echo "kept, as other packages need them, and marked as installed automatically: ${kept[*]}"
    if [ -n "$clone_stays" ]; then
        echo "the clone $clone stays: $clone_stays"
        [ -z "$clone_hint" ] || echo "$clone_hint"
    # Only a folder that is a clone of Morvel, and neither the home nor /.
    elif [ -f "$clone/scripts/uninstall.sh" ] && grep -q '^project(Morvel ' "$clone/CMakeLists.txt" 2>/dev/null \
       && [ "$clone" != / ] && [ "$clone" != "$(realpath -m "$morvel_home")" ]; then
        rm -rf "$clone"
        echo "removed the clone $clone"
        [[ $PWD/ != "$clone"/* ]] || echo "(your shell was in it: cd ~)"
    fi
    echo "Morvel is removed. A host that had found it reports it missing until its next plug-in scan."
}

main "$@"
exit
