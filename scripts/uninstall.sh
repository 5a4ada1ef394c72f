#!/usr/bin/env bash
# Removes Morvel for the user who ran the set-up, from any folder:
#   - Morvel's files in the home folder (~/Morvel whole, with the presets, shapes and wave
#     tables saved there);
#   - what the record (scripts/record.sh) says that Morvel's scripts added: the packages that
#     no package outside the record depends on, with their downloaded files (and the kept
#     ones'); the de_DE.UTF-8 locale (and the locale archive, where that leaves it empty); the
#     compiler's and the desktop settings' caches and the folders that were missing before, a
#     folder only once it is empty; the marks of packages it set to installed by hand, put
#     back; then the record.
#     A recorded package that another package needs stays, marked as installed automatically, so
#     that it goes with the last package that needs it; one that apt brought in and the user has
#     since asked for by name stays, as does a locale that /etc/locale.gen has since enabled;
#   - JACK's metadata store in /dev/shm, which a JACK client leaves when no server runs, where
#     no program uses it, and the JACK servers' registry there, which the tests' server leaves,
#     while no JACK server runs;
#   - the settings lock that earlier builds kept in /var/tmp, where it is this user's;
#   - last, this clone, only when git shows that everything in it is elsewhere: every file
#     tracked and unchanged or an output of Morvel's scripts (.gitignore names them), every
#     commit that a ref, a stash or a worktree holds on a remote-tracking branch, no repository
#     inside it, no hook but git's samples and no linked worktree. git is asked again right
#     before the clone goes.
# Runs only as the clone's owner in their own home (under sudo, HOME is root's); the exception
# is root on another user's clone that holds root's outputs, left by a set-up through sudo:
# then root's set-up goes with those outputs, and the clone stays. Removes nothing where the
# home holds no set-up, while a Morvel runs, or where it could not finish: it checks that it
# can remove everything first, says what it will remove and asks once. Where a step fails
# anyway, it says what is left, which the record keeps for the next run.
#
# MORVEL_UNINSTALL_ROOT: a folder that stands for / where /proc, /dev/shm, /var/tmp, /etc,
# apt's state and downloads and the locale archive lie (the tests'). Sourced, the script only
# defines its functions, which the tests call.
set -euo pipefail
shopt -s extglob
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
# The clone is this user's (it goes, where git shows nothing of the user's only here), or
# another's that root's set-up through sudo left its outputs in (it stays; root's outputs go).
clone_mine=true
root_outputs=()

# Only the clone's owner, with a home of their own: under sudo, HOME is root's, which holds no
# record, and the user's clone would go while their files and packages stayed.
check_owner() {
    ! [ -O "$clone" ] && [ "$EUID" -eq 0 ] && mapfile -t root_outputs < <(outputs_of 0)
    if [ ${#root_outputs[@]} -gt 0 ]; then
        clone_mine=false
        require_home_owner "the uninstall" "nothing was removed"
    else
        require_clone_owner "the uninstall" "nothing was removed"
    fi
}

# The files that processes map or hold open (of the processes this user may see; those that
# end meanwhile or are not this user's make the readers fail, which says nothing).
open_files=
read_open_files() {
    open_files=$({
        cat "$proc"/[0-9]*/maps 2>/dev/null | sed -n 's|^[^ ]* [^ ]* [^ ]* [^ ]* [^ ]* *||; s| (deleted)$||p' || true
        find "$proc"/[0-9]*/fd -maxdepth 1 -type l -printf '%l\n' 2>/dev/null | sed 's| (deleted)$||' || true
    } | LC_ALL=C sort -u)
}
# The first PATH that one of them is or lies in, whole path components compared; fails where
# none is in use.
in_use() { # PATH...
    [ $# -gt 0 ] || return 1
    printf '%s\n' "$@" | awk 'NR == FNR { sub(/\/$/, ""); path[NR] = $0; n = NR; next }
        { for (i = 1; i <= n; i++) if ($0 == path[i] || index($0, path[i] "/") == 1) used[i] = 1 }
        END { for (i = 1; i <= n; i++) if (used[i]) { print path[i]; exit 0 } exit 1 }' - <(printf '%s\n' "$open_files")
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

# Whether /etc/locale.gen enables the locale NAME (as localedef lists it: de_DE.utf8), which
# locale-gen then generates: the machine's own choice.
locale_enabled() {
    [ -f "$locale_gen" ] || return 1
    # de_DE.UTF-8 there is de_DE.utf8 here: the codeset in lower case, without dashes.
    normal() { awk '{ n = index($0, "."); if (n) $0 = substr($0, 1, n) tolower(substr($0, n + 1)); gsub(/-/, ""); print }'; }
    sed -n 's/^[[:space:]]*\([^#[:space:]][^[:space:]]*\).*/\1/p' "$locale_gen" | normal | grep -qxF -- "$(normal <<<"$1")"
}

# Sets clone_stays to why the clone stays: the work of the user's it holds that git cannot
# show to be elsewhere, or that git cannot tell; empty when it goes. git is asked only once
# check_owner has made sure that the clone is this user's, as git insists.
clone_stays= clone_hint=
find_clone_work() {
    clone_stays= clone_hint=
    # Only a folder that is a clone of Morvel, and neither the home nor /.
    if ! [ -f "$clone/scripts/uninstall.sh" ] || ! grep -q '^project(Morvel ' "$clone/CMakeLists.txt" 2>/dev/null \
       || [ "$clone" = / ] || [ "$clone" = "$home_real" ]; then
        clone_stays="it is not a clone of Morvel of its own"
        return
    fi
    if ! command -v git >/dev/null; then
        clone_stays="git is not installed to tell whether it holds work of yours"
        return
    fi
    local errors where changed files stashes refs worktrees commits=0
    errors=$(mktemp)
    g() { LC_ALL=C git -C "$clone" --no-optional-locks "$@" 2>"$errors"; }
    cannot_tell() { clone_stays="git cannot tell whether it holds work of yours ($(head -n 1 "$errors"))"; }
    # Every file, tracked (tagged by its index flags: H for none) or not (?), but Morvel's outputs.
    if ! where=$(g rev-parse --show-toplevel --absolute-git-dir); then
        cannot_tell
    elif [ "$where" != "$clone"$'\n'"$clone/.git" ]; then
        clone_stays="its git repository is not its own ($(tr '\n' ' ' <<<"$where")), so git cannot tell whether it holds work of yours"
    elif ! { changed=$(g status --porcelain --untracked-files=no --ignore-submodules=none) \
             && files=$(g ls-files -v --cached --others --exclude-from="$clone/.gitignore") \
             && stashes=$(g stash list --format=%H) \
             && refs=$(g for-each-ref --format='%(objectname) %(objecttype)-%(*objecttype) %(refname)') \
             && worktrees=$(g worktree list --porcelain); }; then
        cannot_tell
    fi
    [ -n "$clone_stays" ] || {
        # Every commit that a ref (but the remote-tracking branches and the stashes, counted
        # apart), HEAD or a worktree's HEAD holds must be on a remote-tracking branch.
        local line sha types name tips=() odd=()
        while read -r sha types name; do
            case $name in refs/remotes/*|refs/stash) continue ;; esac
            case $types in commit-|tag-commit) tips+=("$sha") ;; *) odd+=("$name") ;; esac
        done <<<"$refs"
        while read -r line; do
            [[ $line != "HEAD "* || $line == "HEAD "*(0) ]] || tips+=("${line#HEAD }")
        done <<<"$worktrees"
        [ ${#tips[@]} -eq 0 ] || commits=$(g rev-list --count "${tips[@]}" --not --remotes) || cannot_tell
    }
    rm -f "$errors"
    [ -z "$clone_stays" ] || return 0

    local flagged=() untracked=() lines=()
    while IFS= read -r line; do
        case $line in "H "*|"") ;; "? "*) untracked+=("${line:2}") ;; *) flagged+=("${line:2}") ;; esac
    done <<<"$files"
    # Repositories inside it (their own .git, a submodule's under .git/modules, or a bare one).
    local nested=()
    [ ! -d "$clone/.git/modules" ] || nested+=("$clone/.git/modules")
    while IFS= read -r name; do
        if [ "${name##*/}" = .git ]; then nested+=("${name%/.git}")
        elif [ -d "${name%/HEAD}/objects" ] && [ -d "${name%/HEAD}/refs" ]; then nested+=("${name%/HEAD}"); fi
    done < <(find "$clone" -path "$clone/.git" -prune -o -name .git -print -prune -o -name HEAD -type f -print 2>/dev/null | LC_ALL=C sort)
    local hooks=()
    mapfile -t hooks < <(find "$clone/.git/hooks" -mindepth 1 -maxdepth 1 ! -name '*.sample' -printf '%f\n' 2>/dev/null | LC_ALL=C sort)
    # The linked worktrees that still exist (git lists the main one first, and marks a linked
    # one whose folder is gone as prunable; such a one's HEAD counted above).
    local linked=() path= n=0 gone=false
    while IFS= read -r line; do
        case $line in
            "worktree "*) path=${line#worktree } n=$((n + 1)) gone=false ;;
            prunable*) gone=true ;;
            "") [ $n -le 1 ] || $gone || linked+=("$path"); path= ;;
        esac
    done <<<"$worktrees"$'\n'
    local work=()
    # COUNT ONE MANY: notes the work, where there is any, as ONE, or as MANY with the count for %d.
    add() {
        [ "$1" -eq 1 ] && work+=("$2")
        [ "$1" -le 1 ] || work+=("${3//%d/$1}")
    }
    [ -z "$changed" ] || mapfile -t lines <<<"$changed"
    local IFS=' '
    add ${#lines[@]} "changes to 1 tracked file" "changes to %d tracked files"
    add ${#flagged[@]} "1 tracked file that git is told not to check (skip-worktree or assume-unchanged, such as ${flagged[0]:-})" \
        "%d tracked files that git is told not to check (skip-worktree or assume-unchanged, such as ${flagged[0]:-})"
    add ${#untracked[@]} "1 untracked file that is not one of Morvel's build outputs (such as ${untracked[0]:-})" \
        "%d untracked files that are not Morvel's build outputs (such as ${untracked[0]:-})"
    lines=()
    [ -z "$stashes" ] || mapfile -t lines <<<"$stashes"
    add ${#lines[@]} "1 stash" "%d stashes"
    add "$commits" "1 commit that no remote-tracking branch has" "%d commits that no remote-tracking branch has"
    add ${#odd[@]} "1 ref that names no commit (${odd[*]})" "%d refs that name no commit (${odd[*]})"
    add ${#nested[@]} "1 repository inside it (${nested[*]})" "%d repositories inside it (${nested[*]})"
    add ${#hooks[@]} "1 hook of your own in .git/hooks (${hooks[*]})" "%d hooks of your own in .git/hooks (${hooks[*]})"
    add ${#linked[@]} "1 linked worktree (${linked[*]})" "%d linked worktrees (${linked[*]})"
    [ ${#work[@]} -eq 0 ] && return
    local joined
    printf -v joined '%s; ' "${work[@]}"
    clone_stays="it holds work of yours that git cannot show to be elsewhere: ${joined%; }"
    printf -v clone_hint '(once that work is safe elsewhere, remove the clone with: rm -rf %q)' "$clone"
}

# Sets purge, kept and chosen: of the record's packages still installed, those apt would remove
# as unneeded once they count as brought in by others (asked of apt with a copy of its marks),
# those that other packages need, and those that apt brought in and the user has since marked as
# installed by hand (asked for by name), which count as the user's.
purge=() kept=() chosen=()
plan_packages() {
    local present scratch unneeded auto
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

# Fails, saying what this user cannot remove and the command that mends it, unless every PATH
# can go (with all it holds), and every folder of EMPTIED, removed only once empty, can go too.
# For the clone, root's outputs in it have their own way back.
check_removable() { # PATH... [-- EMPTIED...]
    local whole=() path parent blocker dirs=() problems=() reported=" "
    while [ $# -gt 0 ] && [ "$1" != -- ]; do whole+=("$1"); shift; done
    [ $# -eq 0 ] || shift
    for path in "${whole[@]}" "$@"; do
        [ -e "$path" ] || [ -L "$path" ] || continue
        parent=${path%/*}
        if ! [ -w "$parent/" ] || ! [ -x "$parent/" ]; then
            problems+=("$path: $parent is $(owner_name "$parent/")'s, and you may not change it; mend with: sudo chown $(chown_spec) $(printf %q "$parent")")
            reported+="$path "
        fi
        [ -d "$path" ] && ! [ -L "$path" ] && [[ " ${whole[*]} " == *" $path "* ]] && dirs+=("$path")
    done
    # Emptying a folder takes every folder in it being this user's to read, write and enter.
    if [ ${#dirs[@]} -gt 0 ]; then
        while IFS= read -r blocker; do
            for path in "${dirs[@]}"; do
                [[ $blocker == "$path" || $blocker == "$path"/* ]] && [[ $reported != *" $path "* ]] || continue
                reported+="$path "
                if [ "$path" = "$clone" ] && [ "$EUID" -ne 0 ] && [ -n "$(way_back)" ]; then
                    problems+=("$clone: $(way_back)")
                else
                    problems+=("$path: it holds $blocker, which is $(owner_name "$blocker")'s; mend with: sudo chown -R $(chown_spec) $(printf %q "$path")")
                fi
            done
        done < <(find "${dirs[@]}" -type d ! \( -readable -writable -executable \) -print -prune 2>/dev/null || true)
    fi
    [ ${#problems[@]} -gt 0 ] || return 0
    echo "These cannot be removed by you:" >&2
    printf '  %s\n' "${problems[@]}" >&2
    echo "then run the uninstall again; nothing was removed" >&2
    exit 1
}

main() {
    check_owner
    read_record
    read_open_files
    local path left home_files=() caches=() folders=() locales=() locales_enabled=() marks=() locks=() debs=()
    local store=false registry=false
    for path in "${morvel_home_files[@]}"; do
        [ -e "$morvel_home/$path" ] || [ -L "$morvel_home/$path" ] && home_files+=("$path")
    done
    # By their real paths (~/.local/bin/morvel may be a link), in one call.
    local real=() used i
    mapfile -t real < <(realpath -m -- "${morvel_home_files[@]/#/$morvel_home/}")
    if used=$(in_use "${real[@]}"); then
        for i in "${!real[@]}"; do [ "${real[$i]}" != "$used" ] || path=${morvel_home_files[$i]}; done
        echo "Morvel is running (a program uses ~/$path): quit it, then run the uninstall again; nothing was removed" >&2
        exit 1
    fi
    local running
    running=$(morvel_processes | head -n 1)
    if [ -n "$running" ]; then
        echo "Morvel is running (process ${running%% *}, ${running#* }): quit it, then run the uninstall again; nothing was removed" >&2
        exit 1
    fi
    if used=$(in_use "$clone/build" "${root_outputs[@]/#/$clone/}"); then
        echo "a program uses $used: quit it, then run the uninstall again; nothing was removed" >&2
        exit 1
    fi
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
    local lines=() resolved=() i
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
    local have
    have=$(locale -a 2>/dev/null || true)
    mapfile -t lines < <(recorded locale)
    for path in "${lines[@]}"; do
        grep -qxF -- "$path" <<<"$have" || continue
        if locale_enabled "$path"; then locales_enabled+=("$path"); else locales+=("$path"); fi
    done
    # The archive goes with the last locale in it.
    local archive_goes=false
    if [ ${#locales[@]} -gt 0 ] && [ -f "$archive" ] && left=$(localedef --list-archive 2>/dev/null) \
       && [ -z "$(grep -vxF -f <(printf '%s\n' "${locales[@]}") <<<"$left" || true)" ]; then
        archive_goes=true
    fi
    [ -d "$jack_store" ] && [ -O "$jack_store" ] && ! in_use "$jack_store" && store=true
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
    $clone_mine && find_clone_work

    # Everything this user removes must be removable, before anything is changed.
    local removed=("${home_files[@]/#/$morvel_home/}" "${caches[@]/#/$morvel_home/}" "$morvel_record")
    $store && removed+=("$jack_store")
    $clone_mine && [ -z "$clone_stays" ] && removed+=("$clone")
    check_removable "${removed[@]}" -- "${folders[@]/#/$morvel_home/}" "${morvel_record%/*}"

    # ~ is this user's home; root's, through sudo, is named whole.
    local shown_home=\~
    $clone_mine || shown_home=$morvel_home
    tilde() { printf " $shown_home/%s" "$@"; }
    echo "This removes:"
    [ ${#home_files[@]} -eq 0 ] || echo "  in $morvel_home: ${home_files[*]}"
    [ -e "$morvel_home/Morvel" ] && echo "    ($shown_home/Morvel with your own presets, shapes and wave tables: copy what you want to keep first)"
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
    $clone_mine || outputs=$(outputs_text 0)
    if ! $clone_mine; then
        echo "  in the clone $clone, what a set-up or tests through sudo made: $outputs (the clone stays: it is $(owner_name "$clone")'s)"
    elif [ -z "$clone_stays" ]; then
        echo "  the clone $clone"
    else
        echo "  (the clone $clone stays: $clone_stays)"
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
    check_removable "${removed[@]}" -- "${folders[@]/#/$morvel_home/}" "${morvel_record%/*}"
    if $clone_mine && [ -z "$clone_stays" ]; then
        find_clone_work
        [ -z "$clone_stays" ] || echo "git now finds work of yours in the clone: it stays"
    fi

    # The steps, in order, a function and a label each; where one fails, what is left is said,
    # and the record keeps it.
    local steps=() labels=()
    [ ${#locales[@]} -eq 0 ] || { steps+=(delete_locales); labels+=("delete the locale ${locales[*]}"); }
    [ ${#purge[@]} -eq 0 ] && [ ${#debs[@]} -eq 0 ] \
        || { steps+=(purge_packages); labels+=("purge the packages ${purge[*]}, with the downloaded files"); }
    [ ${#to_auto[@]} -eq 0 ] || { steps+=(mark_auto); labels+=("mark as installed automatically: ${to_auto[*]}"); }
    steps+=(remove_home)
    labels+=("remove Morvel's files, the caches, the record and the folders from $morvel_home")
    # Last, what the record does not name: where it fails, the command that finishes it.
    remove_from_clone() { # PATH...
        rm -rf -- "$@" && return 0
        echo "The uninstall could not remove all of $*; once that is mended, remove what is left with: rm -rf$(printf ' %q' "$@")" >&2
        exit 1
    }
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
    remove_home() {
        rm -rf -- "${home_files[@]/#/$morvel_home/}" "${caches[@]/#/$morvel_home/}" || return 1
        if $store; then rm -rf "$jack_store" || return 1; fi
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
    if ! $clone_mine; then
        remove_from_clone "${root_outputs[@]/#/$clone/}"
    elif [ -z "$clone_stays" ]; then
        remove_from_clone "$clone"
    fi

    [ ${#kept[@]} -eq 0 ] || echo "kept, as other packages need them, and marked as installed automatically: ${kept[*]}"
    [ ${#chosen[@]} -eq 0 ] || echo "kept, as you have since installed them yourself: ${chosen[*]}"
    [ ${#marks[@]} -eq 0 ] || echo "marked as installed automatically again, as before the set-up: ${marks[*]}"
    [ ${#locales_enabled[@]} -eq 0 ] || echo "the locale ${locales_enabled[*]} stays: $locale_gen enables it"
    if ! $clone_mine; then
        echo "removed $outputs from the clone $clone, which stays"
    elif [ -n "$clone_stays" ]; then
        echo "the clone $clone stays: $clone_stays"
        [ -z "$clone_hint" ] || echo "$clone_hint"
    else
        echo "removed the clone $clone"
        [[ $PWD/ != "$clone"/* ]] || echo "(your shell was in it: cd ~)"
    fi
    if [ ${#home_files[@]} -gt 0 ] && ! $clone_mine; then
        echo "Morvel is removed from $morvel_home. A host that had found it there reports it missing until its next plug-in scan."
    elif [ ${#home_files[@]} -gt 0 ]; then
        echo "Morvel is removed. A host that had found it reports it missing until its next plug-in scan."
    elif $had_record; then
        echo "None of Morvel's files was in $morvel_home; what the record named is removed."
    fi
}

# Sourced (as the tests do), it only defines what it does.
[ "${BASH_SOURCE[0]}" != "$0" ] || { main "$@"; exit; }
