#!/usr/bin/env bash
# Installs what building Morvel needs on Debian 12; with package names as arguments, installs
# those instead (the sanitizer, fuzz, benchmark and screenshot scripts). With --tests first,
# also what only the tests need: the de_DE.UTF-8 locale, lilv's tools, a JACK server, the
# desktop entry's validator, X tools (window capture and input) and git. Leaves every package it
# needs marked as installed by hand, so that apt's autoremove does not take it. Notes in the
# record (scripts/record.sh) each package that its install added (asked for, or brought in by
# apt), what was installed before, the files it downloaded, the marks it changed and the locale
# if it generated it, for scripts/uninstall.sh, and, before it looks at the packages, in the
# machine's note that this user's set-up relies on them (under the note's lock, so that an
# uninstall running meanwhile sees it; the note readable by all, whatever the umask). Runs only
# as the user who owns the clone, not through sudo: it uses sudo itself for apt-get, apt-mark,
# localedef and the machine's note, and keeps the record in that user's home (through sudo it
# would land in root's, where that user's uninstall never finds it).
# Starting a program costs milliseconds on some machines: values come from builtins, files are
# read by the shell, and each tool runs once for all it can tell.
scripts=${BASH_SOURCE[0]%/*}
[ "$scripts" != "${BASH_SOURCE[0]}" ] || scripts=.
source "$scripts/strict.sh"
physical clone "$scripts/.."
source "$clone/scripts/record.sh"
source "$clone/scripts/clone-owner.sh"
require_clone_owner scripts/install-packages.sh "nothing was installed"
require_own_files "nothing was installed"
tests=false
if [ "${1:-}" = --tests ]; then
    tests=true
    shift
fi
packages=(build-essential cmake ninja-build pkg-config juce-modules-source fst-dev
          libjack-jackd2-dev libgtest-dev libbenchmark-dev ccache xvfb xauth)
[ $# -gt 0 ] && packages=("$@")
$tests && packages+=(locales lilv-utils jackd2 desktop-file-utils x11-apps xdotool python3 git)
# The sets that follow: associative arrays, keyed by name.
declare -A note_lines=() had=() now=() asked=() downloaded=() now_downloaded=() recorded=()
# FILE's lines as keys (each after an x, which makes an empty line one too) of the associative
# array VAR; none where it cannot be read (as grep -s finds none).
lines_of() { # VAR FILE
    local -n _lines=$1
    local _line=
    _lines=()
    [ -f "$2" ] && [ -r "$2" ] || return 0
    while IFS= read -r _line || [ -n "$_line" ]; do _lines[x$_line]=1; done < "$2"
}
# This user's Morvel relies on the machine's packages from now on, whoever installed them: noted
# first, under the note's lock, so that an uninstall that changes the machine meanwhile either
# sees the note or has finished before the packages are looked at. The note's modes are mended
# too, where an earlier set-up made it under a strict umask.
uid=$(exec id -u) noted=true
note_dir=${morvel_machine_note%/*}
lines_of note_lines "$morvel_machine_note"
if [ -z "${note_lines[xuser $uid]:-}" ] || [ "$(exec stat -c %a "$note_dir" "$morvel_machine_note" 2>/dev/null)" != $'755\n644' ]; then
    if ! find_root; then noted=false note_problem="that needs root or sudo"
    elif ! lock_machine_note; then noted=false
    elif ! note_machine "user $uid"; then noted=false note_problem="it could not be written"; fi
    unlock_machine_note
fi
# What was installed, and when the set-up began to look (epoch seconds): the uninstall reads in
# dpkg's log what was installed again since.
began=$EPOCHSECONDS
installed_packages had
archives=${MORVEL_SYSTEM_ROOT:-}/var/cache/apt/archives
# The downloaded packages in apt's cache, as keys of the associative array VAR (file names).
downloads() { # VAR
    local -n _files=$1
    local _file
    _files=()
    while IFS= read -r _file; do _files[$_file]=1; done < <(exec find "$archives" -maxdepth 1 -name '*.deb' -printf '%f\n' 2>/dev/null)
}
missing=()
for p in "${packages[@]}"; do [ -n "${had[$p]:-}" ] || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
    # A user whom sudo refuses gets the same lines as one without sudo.
    if ! find_root; then
        echo "Root or sudo is needed to install the packages Morvel needs; ask an administrator to run:" >&2
        echo "    apt-get install --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    as_root apt-get update
    # env carries the variable through sudo, which would drop it.
    code=0
    downloads downloaded
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" || code=$?
    # What the install added, also when it failed part way: those asked for and what apt
    # brought in with them, none of which was installed before. And the files it downloaded,
    # those of packages it upgraded among them. Each line keyed by its place in the record, for
    # one sort of them all.
    installed_packages now || true
    downloads now_downloaded
    for p in "${missing[@]}"; do asked[$p]=1; done
    keyed=()
    for p in "${!now[@]}"; do
        [ -z "${had[$p]:-}" ] || continue
        if [ -n "${asked[$p]:-}" ]; then keyed+=("1 package $p"); else keyed+=("2 dependency $p"); fi
    done
    for f in "${!now_downloaded[@]}"; do [ -n "${downloaded[$f]:-}" ] || keyed+=("3 download $f"); done
    # With what was there before the first install that added any (which did without what they
    # recommend); a record of an earlier install without it cannot tell.
    first=false
    if [ ${#keyed[@]} -gt 0 ]; then
        first=true
        lines_of recorded "$morvel_record"
        for line in "${!recorded[@]}"; do
            case $line in xbefore\ *|xpackage\ *|xdependency\ *) first=false; break ;; esac
        done
        ! $first || for p in "${!had[@]}"; do keyed+=("0 $p"); done
    fi
    lines=() names=
    if [ ${#keyed[@]} -gt 0 ]; then
        printf -v text '%s\n' "${keyed[@]}"
        while IFS= read -r line; do
            if [[ $line == "0 "* ]]; then names+=" ${line#0 }"; else lines+=("${line#? }"); fi
        done < <(LC_ALL=C exec sort <<<"${text%$'\n'}")
    fi
    ! $first || lines=("before @$began ${names# }" "${lines[@]}")
    [ ${#lines[@]} -eq 0 ] || record "${lines[@]}"
    [ "$code" -eq 0 ] || exit "$code"
fi

# A package it needs that apt marks as installed automatically (one that an uninstall kept, or
# that came in with another package) is marked as installed by hand, so that apt's autoremove
# leaves it. One that these scripts brought in is now one they asked for, and goes with the
# uninstall as before; for one that was there before, the uninstall puts the mark back.
mapfile -t auto < <(exec apt-mark showauto "${packages[@]}")
if [ ${#auto[@]} -gt 0 ]; then
    if find_root && as_root apt-mark manual "${auto[@]}" > /dev/null; then
        lines=() brought=()
        lines_of recorded "$morvel_record"
        for p in "${auto[@]}"; do
            if [ -n "${recorded[xdependency $p]:-}" ]; then
                brought+=("dependency $p")
                lines+=("package $p")
            else
                lines+=("manual $p")
            fi
        done
        [ ${#brought[@]} -eq 0 ] || unrecord "${brought[@]}"
        record "${lines[@]}"
    else
        echo "warning: apt marks ${auto[*]} as installed automatically, so apt's autoremove may remove them; an administrator can keep them with: apt-mark manual ${auto[*]}" >&2
    fi
fi

if ! $noted; then
    # The mend makes the folder, and moves aside what stands where it goes.
    mend="mkdir -p $note_dir && echo 'user $uid' >> $morvel_machine_note"
    ! [ -e "$note_dir" ] || [ -d "$note_dir" ] || mend="mv $note_dir $note_dir.old && $mend"
    echo "warning: could not note in $morvel_machine_note that your Morvel relies on the machine's packages ($note_problem), so another user's uninstall may remove them; an administrator can note it with: $mend" >&2
fi

$tests || exit 0

# A decimal-comma locale, so that the test of numbers under the C locale runs instead of skipping.
has_comma_locale() {
    local names
    names=$(exec locale -a 2>/dev/null) || return
    names=$'\n'${names,,}$'\n'
    [[ $names == *$'\n'de_de.utf8$'\n'* || $names == *$'\n'de_de.utf-8$'\n'* ]]
}
if ! has_comma_locale; then
    # localedef exits non-zero for mere warnings: judge by the result.
    find_root && { as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8 || true; }
    if has_comma_locale; then
        record "locale de_DE.utf8"
    else
        echo "warning: could not generate de_DE.UTF-8 (needs root or sudo); the locale test will skip" >&2
    fi
fi
