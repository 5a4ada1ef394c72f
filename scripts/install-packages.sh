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
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
clone=$(cd "$(dirname "$0")/.." && pwd -P)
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
# This user's Morvel relies on the machine's packages from now on, whoever installed them: noted
# first, under the note's lock, so that an uninstall that changes the machine meanwhile either
# sees the note or has finished before the packages are looked at. The note's modes are mended
# too, where an earlier set-up made it under a strict umask.
uid=$(id -u) noted=true
note_dir=${morvel_machine_note%/*}
if ! grep -qsxF "user $uid" "$morvel_machine_note" || [ "$(stat -c %a "$note_dir" "$morvel_machine_note" 2>/dev/null)" != $'755\n644' ]; then
    if ! find_root; then noted=false note_problem="that needs root or sudo"
    elif ! lock_machine_note; then noted=false
    elif ! note_machine "user $uid"; then noted=false note_problem="it could not be written"; fi
    unlock_machine_note
fi
# What was installed, and when the set-up began to look (epoch seconds): the uninstall reads in
# dpkg's log what was installed again since.
began=$EPOCHSECONDS before=$(installed_packages)
archives=${MORVEL_SYSTEM_ROOT:-}/var/cache/apt/archives
# The downloaded packages in apt's cache, a file name each.
downloads() {
    find "$archives" -maxdepth 1 -name '*.deb' -printf '%f\n' 2>/dev/null | LC_ALL=C sort || true
}
missing=()
declare -A had=()
while read -r p; do had[$p]=1; done <<<"$before"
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
    downloaded=$(downloads)
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" || code=$?
    # What the install added, also when it failed part way: those asked for and what apt
    # brought in with them, none of which was installed before.
    added=$(LC_ALL=C comm -13 <(printf '%s\n' "$before") <(installed_packages))
    asked=$(printf '%s\n' "${missing[@]}" | LC_ALL=C sort -u)
    # And the files it downloaded, those of packages it upgraded among them.
    mapfile -t lines < <(LC_ALL=C comm -12 <(echo "$added") <(echo "$asked") | sed 's/^/package /'
                         LC_ALL=C comm -23 <(echo "$added") <(echo "$asked") | grep . | sed 's/^/dependency /'
                         LC_ALL=C comm -13 <(echo "$downloaded") <(downloads) | grep . | sed 's/^/download /')
    # With what was there before the first install that added any (which did without what they
    # recommend); a record of an earlier install without it cannot tell.
    [ ${#lines[@]} -eq 0 ] || grep -qs '^\(before\|package\|dependency\) ' "$morvel_record" || lines=("before @$began ${before//$'\n'/ }" "${lines[@]}")
    [ ${#lines[@]} -eq 0 ] || record "${lines[@]}"
    [ "$code" -eq 0 ] || exit "$code"
fi

# A package it needs that apt marks as installed automatically (one that an uninstall kept, or
# that came in with another package) is marked as installed by hand, so that apt's autoremove
# leaves it. One that these scripts brought in is now one they asked for, and goes with the
# uninstall as before; for one that was there before, the uninstall puts the mark back.
mapfile -t auto < <(apt-mark showauto "${packages[@]}")
if [ ${#auto[@]} -gt 0 ]; then
    if find_root && as_root apt-mark manual "${auto[@]}" > /dev/null; then
        lines=()
        for p in "${auto[@]}"; do
            if [ -f "$morvel_record" ] && grep -qxF "dependency $p" "$morvel_record"; then
                unrecord "dependency $p"
                lines+=("package $p")
            else
                lines+=("manual $p")
            fi
        done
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
has_comma_locale() { locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; }
if ! has_comma_locale; then
    # localedef exits non-zero for mere warnings: judge by the result.
    find_root && { as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8 || true; }
    if has_comma_locale; then
        record "locale de_DE.utf8"
    else
        echo "warning: could not generate de_DE.UTF-8 (needs root or sudo); the locale test will skip" >&2
    fi
fi
