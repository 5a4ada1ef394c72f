#!/usr/bin/env bash
# Removes Morvel for the user who ran the set-up, from any folder:
#   - Morvel's files in the home folder (~/Morvel whole, with the presets, shapes and wave
#     tables saved there);
#   - what the record (scripts/record.sh) says that Morvel's scripts added: the packages that
#     no package outside the record depends on, with their downloaded files; the de_DE.UTF-8
#     locale (and the locale archive, where that leaves it empty); the compiler's and the
#     desktop settings' caches and the folders that were missing before, a folder only once
#     it is empty;
#   - JACK's metadata store in /dev/shm, which a JACK client leaves when no server runs, where
#     no program uses it, and the JACK servers' registry there, which the tests' server leaves,
#     while no JACK server runs;
#   - the settings lock that earlier builds kept in /var/tmp, where it is this user's;
#   - last, this clone.
# Says what it will remove and asks once; removes nothing while a Morvel runs. A package is
# purged only when it is in the record (none that was installed before the set-up) and no
# package outside the record depends on it, as apt's autoremove tells once the record's
# packages count as brought in by others.
#
# MORVEL_UNINSTALL_ROOT: a folder that stands for / where /dev/shm, /var/tmp and apt's state
# and downloads lie (the tests').
set -euo pipefail
clone=$(cd "$(dirname "$0")/.." && pwd -P)
source "$clone/scripts/record.sh"
root=${MORVEL_UNINSTALL_ROOT:-}
uid=$(id -u)
jack_store=$root/dev/shm/jack_db-$uid
jack_registry=$root/dev/shm/jack-shm-registry
old_locks=("$root/var/tmp/propertyFileLock-$uid" "$root/var/tmp/propertyFileLock")

# The files that processes map or hold open (of the processes this user may see; those that
# end meanwhile or are not this user's make the readers fail, which says nothing).
open_files=$({
    cat /proc/[0-9]*/maps 2>/dev/null | sed -n 's|^[^ ]* [^ ]* [^ ]* [^ ]* [^ ]* *||p' || true
    find /proc/[0-9]*/fd -maxdepth 1 -type l -printf '%l\n' 2>/dev/null || true
} | LC_ALL=C sort -u)
# Whether one of them lies under PATH.
in_use() {
    P=$1 awk 'index($0, ENVIRON["P"]) == 1 { found = 1 } END { exit !found }' <<<"$open_files"
}
# Whether a JACK server runs, any user's (a process's name is there for every user to read).
jack_server_runs() {
    grep -qx 'jackd\|jackdbus' <<<"$(cat /proc/[0-9]*/comm 2>/dev/null || true)"
}

# The lines of the record after KIND, sorted bytewise.
recorded() {
    [ -f "$morvel_record" ] || return 0
    sed -n "s/^$1 //p" "$morvel_record" | LC_ALL=C sort -u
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
    local path home_files=() caches=() folders=() locales=() locks=() store=false registry=false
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
    for path in $(recorded folder); do
        if [[ " ${morvel_home_caches[*]} " == *" $path "* ]]; then
            [ -e "$morvel_home/$path" ] && caches+=("$path")
        else
            folders+=("$path")
        fi
    done
    local have
    have=$(locale -a 2>/dev/null || true)
    for path in $(recorded locale); do
        grep -qxF "$path" <<<"$have" && locales+=("$path")
    done
    [ -d "$jack_store" ] && [ -O "$jack_store" ] && ! in_use "$jack_store/" && store=true
    [ -f "$jack_registry" ] && [ -O "$jack_registry" ] && ! jack_server_runs && registry=true
    for path in "${old_locks[@]}"; do
        [ -O "$path" ] && locks+=("$path")
    done
    plan_packages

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
    [ ${#purge[@]} -eq 0 ] || echo "  the packages that the set-up installed (purged): ${purge[*]}"
    [ ${#kept[@]} -eq 0 ] || echo "  (kept, as other packages need them: ${kept[*]})"
    [ -f "$morvel_record" ] || echo "  (no record of the packages that the set-up installed: a set-up before the record; none is purged)"
    echo "  the clone $clone"
    printf 'Remove all this? [y/N] '
    local answer=
    read -r answer || true
    [[ $answer =~ ^[yY] ]] || { echo "nothing was removed"; exit 1; }

    if [ ${#purge[@]} -gt 0 ] || [ ${#locales[@]} -gt 0 ]; then
        if ! find_root; then
            echo "Root or sudo is needed to remove the packages and the locale; ask an administrator to run" >&2
            [ ${#locales[@]} -eq 0 ] || echo "    localedef --delete-from-archive ${locales[*]}" >&2
            [ ${#purge[@]} -eq 0 ] || echo "    apt-get purge ${purge[*]}" >&2
            echo "then run the uninstall again; nothing was removed" >&2
            exit 1
        fi
        if [ ${#locales[@]} -gt 0 ]; then
            "${as_root[@]}" localedef --delete-from-archive "${locales[@]}"
            # The archive that generating the locale made; glibc needs none without locales in it.
            local left
            if left=$(localedef --list-archive 2>/dev/null) && [ -z "$left" ]; then
                "${as_root[@]}" rm -f "$root/usr/lib/locale/locale-archive"
            fi
        fi
        if [ ${#purge[@]} -gt 0 ]; then
            "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y "${purge[@]}"
            local debs=()
            local name deb
            for name in "${purge[@]}"; do
                for deb in "$root/var/cache/apt/archives/${name}"_*.deb; do [ -e "$deb" ] && debs+=("$deb"); done
            done
            [ ${#debs[@]} -eq 0 ] || "${as_root[@]}" rm -f "${debs[@]}"
        fi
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
    # Only a folder that is a clone of Morvel, and neither the home nor /.
    if [ -f "$clone/scripts/uninstall.sh" ] && grep -q '^project(Morvel ' "$clone/CMakeLists.txt" 2>/dev/null \
       && [ "$clone" != / ] && [ "$clone" != "$(realpath -m "$morvel_home")" ]; then
        rm -rf "$clone"
        echo "removed the clone $clone"
        [[ $PWD/ != "$clone"/* ]] || echo "(your shell was in it: cd ~)"
    fi
    [ ${#kept[@]} -eq 0 ] || echo "kept, as other packages need them: ${kept[*]}"
    echo "Morvel is removed. A host that had found it reports it missing until its next plug-in scan."
}

main "$@"
exit
