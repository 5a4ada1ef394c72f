#!/usr/bin/env bash
# uninstall.sh, run from another folder on a stand-in machine (uninstall-fixture.sh) with a home
# that had some folders and packages before the set-up and a clone:
#   - it lists everything it removes, and only what exists (the locale archive, the downloaded
#     files and the record among them); purges the recorded packages that apt finds unneeded and
#     no other (not one that was installed before and that apt would remove as well, not one
#     that another package needs or that the user has since asked for, not one no longer
#     installed), with the downloaded files of the set-up's packages, purged or kept, and no
#     others; marks the needed ones automatic in apt's real marks, and puts back the marks the
#     set-up changed; deletes the recorded locale, and the archive once it holds no other,
#     unless /etc/locale.gen enables it (/etc/default/locale is uninstall-places-test.sh's);
#     removes Morvel's files, the recorded caches and folders that are empty, JACK's store
#     and registry, the old locks and the record; leaves what was there before, and the clone
#     as it was (its own cases are uninstall-clone-test.sh's, and those where it removes
#     nothing uninstall-refusals-test.sh's);
#   - locales stays while the machine has or asks for a locale of its own, and any package whose
#     configuration files have changed since (a conffile, or one that ucf keeps);
#   - record lines that name folders outside the home, or wildcards, remove nothing else;
#   - a failing step stops it with what is left said and kept in the record (the files, removed
#     first, are gone); a second run finishes;
#   - without a record, and with JACK's files in use, it removes what it should and no more.
set -euo pipefail
SCRIPT=$1
source "$(dirname "$0")/uninstall-fixture.sh"
home_after_full_run=". ./.bashrc ./.cache ./.cache/other ./.config ./.config/other.conf ./.local ./.local/bin ./.local/bin/other-tool ./.vst3 "
# Fails CASE unless the uninstall did all it should (the clone aside).
removed_all() { # CASE
    local left
    left=$(cd "$home" && find . | LC_ALL=C sort | tr '\n' ' ')
    [ "$code" -eq 0 ] && [ "$(cat "$machine/log")" = "$expected_log" ] && [ "$left" = "$home_after_full_run" ] \
        || fail "$1: exit $code, log $(cat "$machine/log"), the home holds $left
$output"
}

fixture
echo "folder .config/gone" >> "$home/.local/share/morvel/installed"
run y
removed_all "a full run"
[ "$(cat "$machine/installed" | tr '\n' ' ')" = "c d pre-app pre-marked pre-orphan " ] || fail "installed after: $(cat "$machine/installed")"
[ "$(ls "$root/var/cache/apt/archives" | tr '\n' ' ')" = "ab_1.0_amd64.deb pre-orphan_1.0_amd64.deb " ] && [ -e "$root/var/cache/apt/outside.deb" ] \
    || fail "downloaded files left: $(ls "$root/var/cache/apt/archives"), outside.deb $([ -e "$root/var/cache/apt/outside.deb" ] && echo stays || echo went)"
[ -z "$(ls "$root/dev/shm")" ] && [ -z "$(ls "$root/var/tmp")" ] || fail "left in shm or var/tmp: $(find "$root/dev/shm" "$root/var/tmp")"
[ "$(listing)" = "$(cat "$machine/template/clone.listing")" ] || fail "the clone changed"
[ ! -e "$root/usr/lib/locale/locale-archive" ] || fail "the locale archive, empty, is still there"
# Everything removed is listed before the question, and nothing that is not there.
listed=${output%%Remove all this?*}
for expected in "the locale archive $root/usr/lib/locale/locale-archive" "the downloaded files of the set-up's packages in $root/var/cache/apt/archives: a_1.0_amd64.deb c_1.0_amd64.deb d_1.0_amd64.deb up_2.0_amd64.deb" \
                "the record of what the set-up added, $home/.local/share/morvel/installed" "(not the clone $clone: it stays as you made it)" \
                "marked as installed automatically, so that they go with the last package that needs them: c" \
                "(kept, as you have since installed them yourself: d)" \
                "back to installed automatically as before: pre-marked"; do
    grep -qF "$expected" <<<"$listed" || fail "the list lacks \"$expected\": $listed"
done
grep -qF "gone" <<<"$listed" && fail "the list names a folder that is not there: $listed"
for expected in "kept, as other packages need them, and marked as installed automatically, so that they go with the last package that needs them: c" \
                "kept, as you have since installed them yourself: d" \
                "marked as installed automatically again, as before the set-up: pre-marked" \
                "Morvel is removed."; do
    grep -qF "$expected" <<<"${output#*Remove all this?}" || fail "the end lacks \"$expected\": $output"
done
# The last lines: the clone stays, its room (the source and build/), and the command that removes it.
[[ $(tail -n 2 <<<"$output") =~ ^"Your clone $clone stays as you made it; it takes "([0-9]+)" kB: the source "([0-9]+)" kB and build/ "([0-9]+)" kB."$'\n'"To remove it too: rm -rf $clone"$ ]] \
    && [ "${BASH_REMATCH[1]}" -eq $((BASH_REMATCH[2] + BASH_REMATCH[3])) ] && [ "${BASH_REMATCH[2]}" -eq "$(du -skx --exclude=build "$clone" | cut -f1)" ] \
    || fail "the last lines: $(tail -n 2 <<<"$output")"

# Record lines that are absolute, lead out of the home (by .. or a link) or name the home, and
# one that is a wildcard, run from the home: the empty folders they might name stay, and each
# but the wildcard (a name like any other) is warned of; a folder with a blank in its name,
# recorded, goes; a line that opens with a blank, or is empty, is passed over.
fixture
mkdir -p "$home/Music" "$home/Templates" "$machine/outside/empty" "$machine/outside/linked/empty" "$home/My Sounds"
ln -s "$machine/outside/linked" "$home/link-out"
printf 'folder %s\n' '*' ../outside/empty "$machine/outside/empty" .vst3/../../outside/empty link-out/empty . '' 'My Sounds' \
    >> "$home/.local/share/morvel/installed"
printf ' package a\n\n' >> "$home/.local/share/morvel/installed"
run y "$home"
[ "$code" -eq 0 ] && [ -d "$home/Music" ] && [ -d "$home/Templates" ] && [ -d "$machine/outside/empty" ] \
    && [ -d "$machine/outside/linked/empty" ] && [ ! -e "$home/My Sounds" ] && [ -d "$home/.vst3" ] \
    || fail "hostile folder lines: exit $code, $(find "$home" "$machine/outside" -maxdepth 2 -type d | tr '\n' ' ')
$output"
for line in ../outside/empty "$machine/outside/empty" .vst3/../../outside/empty link-out/empty .; do
    grep -qF "warning: the record's line \"folder $line\" names no folder inside $home: it is ignored" <<<"$output" \
        || fail "no warning of \"folder $line\": $output"
done

# The purge fails (dpkg's lock taken): it stops, says what is left, and the record keeps it; the
# files, removed first, and the locale, deleted already, are out of it. A second run finishes.
fixture
touch "$machine/purge-fails"
run y
record=$(cat "$home/.local/share/morvel/installed" 2>/dev/null || true)
[ "$code" -ne 0 ] && grep -qxF "The uninstall could not purge the packages a b, with the downloaded files; left to do: purge the packages a b, with the downloaded files; mark as installed automatically: c pre-marked; remove the record and the folders that were missing before." <<<"$output" \
    && grep -qx "package a" <<<"$record" && grep -qx "manual pre-marked" <<<"$record" && ! grep -q "^locale" <<<"$record" \
    && [ ! -e "$home/.vst/Morvel.so" ] && [ ! -e "$home/Morvel" ] \
    || fail "a failing purge: exit $code, record: $record
$output"
rm "$machine/purge-fails"
: > "$machine/log"
run y
[ "$code" -eq 0 ] && [ "$(cat "$machine/log")" = "$(printf 'auto a b c\npurge a b\nmark-auto c pre-marked')" ] \
    && [ ! -e "$home/.local/share/morvel" ] \
    || fail "the run after a failing purge: exit $code, $(cat "$machine/log")
$output"

# A purge that was interrupted (the terminal closed while dpkg ran): a is removed, its
# configuration files left; b is half installed, selected for removal (apt's purge only removes
# it, a second purge takes its configuration files), and apt has taken its mark of installed
# automatically. While dpkg's journal is left, nothing is removed and the mend
# is named; once dpkg has taken it in, a and b are purged, neither counts as the user's.
fixture
sed -i '/^a$/d' "$machine/installed"
echo a > "$machine/config-files"
echo 'b half-installed' > "$machine/deselected"
sed -i '/^b$/d' "$machine/auto"
mkdir -p "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/updates/0000"
before=$(listing)
run y
[ "$code" -ne 0 ] && [ "$(listing)" = "$before" ] && [ -e "$home/.vst/Morvel.so" ] && [ ! -s "$machine/log" ] \
    && grep -qxF "dpkg was interrupted (an apt or dpkg run stopped midway), so apt cannot tell what the packages need; mend with: $([ "$uid" -eq 0 ] || echo 'sudo ')dpkg --configure -a" <<<"$output" \
    || fail "while dpkg's journal is left: exit $code, $(cat "$machine/log")
$output"
rm "$root/var/lib/dpkg/updates/0000"
run y
[ "$code" -eq 0 ] && [ "$(cat "$machine/log")" = "$(printf 'auto b c\ndelete de_DE.utf8\npurge a b\npurge b\nmark-auto c pre-marked')" ] \
    && [ ! -s "$machine/config-files" ] \
    && grep -qxF "kept, as you have since installed them yourself: d" <<<"$output" \
    || fail "after an interrupted purge: exit $code, $(cat "$machine/log")
$output"

# An orphan of the user's (a program's library that apt-get remove left, installed automatically)
# needs b, which the set-up brought in: b stays with it, marked as installed automatically as it
# was, so that apt's autoremove takes both later; the rest goes. Where apt's purge would take more
# than that all the same, nothing is purged: the packages stay, marked so, and the rest goes.
fixture
echo lib-orphan | tee -a "$machine/installed" >> "$machine/auto"
echo 'lib-orphan b' >> "$machine/depends"
run y
[ "$code" -eq 0 ] && [ "$(cat "$machine/log")" = "$(printf 'auto a b c\ndelete de_DE.utf8\npurge a\nmark-auto c pre-marked')" ] \
    && grep -qF "kept, as other packages need them, and marked as installed automatically, so that they go with the last package that needs them: b c" <<<"$output" \
    && grep -qx "lib-orphan" "$machine/installed" && grep -qx "b" "$machine/auto" && [ ! -e "$home/Morvel" ] \
    || fail "an orphan that needs b: exit $code, $(cat "$machine/log")
$output"
fixture
echo pre-app > "$machine/purges-also"
run y
[ "$code" -eq 0 ] && [ "$(cat "$machine/log")" = "$(printf 'auto a b c\ndelete de_DE.utf8\nmark-auto a c pre-marked')" ] \
    && grep -qF "so that they go with the last package that needs them: a b c" <<<"$output" && [ ! -e "$home/Morvel" ] \
    && [ -z "$(ls "$root/var/cache/apt/archives" | grep -v 'ab_\|pre-orphan_')" ] \
    || fail "a purge that apt would widen: exit $code, $(cat "$machine/log")
$output"

# A package that apt brought in and that the scripts themselves then marked by hand (a record of
# an earlier round, when the tests asked for python3 that the set-up had brought in) is the
# set-up's: purged, not kept as the user's, and its mark not put back.
fixture
printf '%s\n' "dependency e" "manual e" >> "$home/.local/share/morvel/installed"
echo e >> "$machine/installed"
run y
[ "$code" -eq 0 ] && grep -qx "purge a b e" "$machine/log" && grep -qx "mark-auto c pre-marked" "$machine/log" \
    && grep -qF "kept, as you have since installed them yourself: d" <<<"$output" && ! grep -qF "yourself: d e" <<<"$output" \
    || fail "a brought-in package that the scripts marked by hand: exit $code, $(cat "$machine/log")
$output"

# A locale that /etc/locale.gen has since enabled stays, named; the archive stays with it.
fixture
printf '# de_DE ISO-8859-1\nde_DE.UTF-8 UTF-8\n' > "$root/etc/locale.gen"
run y
[ "$code" -eq 0 ] && ! grep -q "^delete" "$machine/log" && [ -e "$root/usr/lib/locale/locale-archive" ] \
    && grep -qF "the locale de_DE.utf8 stays: $root/etc/locale.gen enables it" <<<"${output#*Remove all this?}" \
    || fail "a locale that locale.gen enables: exit $code, $(cat "$machine/log"), $output"

# No record (a set-up before it): Morvel's files go, no folder or package; JACK's
# store stays while a program holds it, and the registry while a JACK server runs.
fixture
rm "$home/.local/share/morvel/installed"
cp "$(command -v sleep)" "$machine/jackd"
hold "$machine/jackd" 60 3<"$root/dev/shm/jack_db-$uid/__db.001"
run y
[ "$code" -eq 0 ] && [ ! -s "$machine/log" ] && [ -d "$root/dev/shm/jack_db-$uid" ] && [ -e "$root/dev/shm/jack-shm-registry" ] \
    && [ ! -e "$home/Morvel" ] && [ -d "$home/.vst" ] && [ -d "$home/.cache/ccache" ] \
    || fail "without a record, the store in use: exit $code, $(cat "$machine/log") $(cd "$home" && find . | tr '\n' ' ')
$output"

# The archive keeps another locale: it stays, and is not listed.
fixture
touch "$machine/other-locale"
run y
grep -qx "delete de_DE.utf8" "$machine/log" && [ -e "$root/usr/lib/locale/locale-archive" ] && ! grep -q "locale archive" <<<"$output" \
    || fail "an archive with another locale: $(cat "$machine/log"), $(ls "$root/usr/lib/locale"), $output"
# Packages that the machine has come to use since, and that a purge would take that use from:
# locales, which the tests installed, where the archive holds another locale, /etc/locale.gen
# enables one (the set-up's too) or /etc/default/locale sets one, and jackd2 once realtime
# priority is enabled. Either goes where only the set-up used it. The set-up's locale goes all
# the same, unless enabled.
used_cases=(
    "locales|purged|"
    "locales|the locale archive holds en_GB.utf8|touch \"\$machine/other-locale\""
    "locales|$root/etc/locale.gen enables en_US.utf8|printf '# de_DE.UTF-8 UTF-8\\nen_US.UTF-8 UTF-8\\n' > \"\$root/etc/locale.gen\""
    "locales|$root/etc/locale.gen enables de_DE.utf8|echo 'de_DE.UTF-8 UTF-8' > \"\$root/etc/locale.gen\""
    "locales|$root/etc/default/locale sets the default locale|echo 'LANG=C.UTF-8' > \"\$root/etc/default/locale\""
    "jackd2|purged|touch \"\$root/etc/security/limits.d/audio.conf.disabled\""
    "jackd2|$root/etc/security/limits.d/audio.conf enables realtime priority|touch \"\$root/etc/security/limits.d/audio.conf\""
)
# Each case as the uninstall plans it (its own functions, sourced); the one the issue of a user's
# own locale-gen raises, to the end.
used_case() { # PACKAGE SETUP
    fixture
    mkdir -p "$root/etc/security/limits.d"
    echo "package $1" >> "$home/.local/share/morvel/installed"
    echo "$1" >> "$machine/installed"
    eval "$2"
}
for case in "${used_cases[@]}"; do
    IFS='|' read -r package why setup <<<"$case"
    used_case "$package" "$setup"
    planned=$(cd / && export PATH="$bin" HOME="$home" MORVEL_SYSTEM_ROOT="$root" && source "$clone/scripts/uninstall.sh" \
              && read_record && plan_machine && echo "purge ${purge[*]}" && { [ ${#used[@]} -eq 0 ] || printf 'used %s\n' "${used[@]}"; })
    if [ "$why" = purged ]; then
        [ "$planned" = "purge a b $package" ] || fail "$package unused: $planned"
    else
        [ "$planned" = "purge a b"$'\n'"used $package ($why)" ] || fail "$package, $why: $planned"
    fi
done
used_case locales "printf '# de_DE.UTF-8 UTF-8\\nen_US.UTF-8 UTF-8\\n' > \"\$root/etc/locale.gen\""
run y
[ "$code" -eq 0 ] && [ "$(cat "$machine/log")" = "$expected_log" ] \
    && grep -qF "kept, as the machine has come to use them since: locales ($root/etc/locale.gen enables en_US.utf8)" <<<"${output#*Remove all this?}" \
    || fail "locales, which the user's locale.gen uses: exit $code, $(cat "$machine/log")
$output"

# The locale that a login takes from /etc/default/locale (read by pam_env, which skips "export")
# or /etc/environment stays, and so does locales, whose purge would delete the archive, and
# /etc/default/locale with it: each file read one way for both, as the uninstall plans it.
locale_cases=(
    "$root/etc/default/locale|export LANG=de_DE.UTF-8|$root/etc/default/locale|locales ($root/etc/default/locale sets the default locale)"
    "$root/etc/default/locale|  export LC_TIME=\"de_DE.UTF-8\"|$root/etc/default/locale|locales ($root/etc/default/locale sets the default locale)"
    "$root/etc/environment|LANG=\"de_DE.UTF-8\"|$root/etc/environment|locales (the locale archive holds de_DE.utf8)"
    "$root/etc/environment|export LC_ALL='de_DE.utf8' # the tests'|$root/etc/environment|locales (the locale archive holds de_DE.utf8)"
    "$root/etc/environment|PATH=/usr/bin:/bin\nLANG=C.UTF-8||"
)
for case in "${locale_cases[@]}"; do
    IFS='|' read -r file line setter why <<<"$case"
    used_case locales :
    printf '%b\n' "$line" > "$file"
    planned=$(cd / && export PATH="$bin" HOME="$home" MORVEL_SYSTEM_ROOT="$root" && source "$clone/scripts/uninstall.sh" \
              && read_record && plan_machine && echo "locales ${locales[*]}" && { printf '%s\n' "${locales_kept[@]}" "${used[@]}" | grep . || true; })
    if [ -n "$setter" ]; then
        [ "$planned" = "locales "$'\n'"the locale de_DE.utf8 stays: $setter sets it"$'\n'"$why" ] || fail "$line in $file: $planned"
    else
        [ "$planned" = "locales de_DE.utf8" ] || fail "$line in $file: $planned"
    fi
done

# Interrupted after the answer, while apt purges: Ctrl-C (apt stops too, removing nothing), a kill
# or a hang-up (apt goes on to its end). It says so, and what is left, which the record keeps: a
# second run finishes. Interrupted at the question, it says that nothing was removed.
for sig in INT TERM HUP; do
    fixture
    stop_apt=true
    [ $sig = INT ] && stop_apt=false
    printf 'kill -%s %s\n%s\n' $sig '"$(cat '"$machine/pid"')"' "$stop_apt" > "$machine/while-purging"
    start_run
    echo $running > "$machine/pid"
    answer y
    [ "$code" -ne 0 ] && grep -qF "The uninstall was interrupted (SIG$sig); left to do: purge the packages a b, with the downloaded files; mark as installed automatically: c pre-marked; remove the record and the folders that were missing before." <<<"${output#*Remove all this?}" \
        && grep -qxF "The record keeps what is left: run the uninstall again to finish" <<<"$output" \
        && [ ! -e "$home/Morvel" ] && grep -qx "package a" "$home/.local/share/morvel/installed" \
        || fail "SIG$sig while apt purges: exit $code
$output"
    rm "$machine/while-purging"
    : > "$machine/log"
    run y
    [ "$code" -eq 0 ] && [ ! -e "$home/.local/share/morvel" ] && ! grep -qx "a\|b" "$machine/installed" \
        && [ "$(ls "$root/var/cache/apt/archives" | tr '\n' ' ')" = "ab_1.0_amd64.deb pre-orphan_1.0_amd64.deb " ] \
        || fail "the run after SIG$sig: exit $code, $(cat "$machine/log")
$output"
done
fixture
start_run
kill -TERM $running
answer ""
[ "$code" -ne 0 ] && [ "$(tail -n 1 <<<"$output")" = "The uninstall was interrupted (SIGTERM); nothing was removed" ] \
    || fail "SIGTERM at the question: exit $code, $output"
untouched "SIGTERM at the question"

# Other users noted in the machine's note: one whose account lookup fails (a directory service
# down) still counts, by number, and the packages stay; one whom the lookup says does not exist
# counts no more.
for case in "5555|stay" "6666|go"; do
    fixture
    mkdir -p "$root/var/lib/morvel"
    printf 'user %s\nuser %s\n' "$uid" "${case%|*}" > "$root/var/lib/morvel/installed"
    echo 5555 > "$machine/lookup-fails"
    run y
    : > "$machine/lookup-fails"
    if [ "${case#*|}" = stay ]; then
        [ "$code" -eq 0 ] && ! grep -q "^purge\|^delete" "$machine/log" \
            && grep -qF "the Morvel set-up of user 5555 on this machine relies on them" <<<"${output#*Remove all this?}" \
            && [ "$(head -n 1 "$root/var/lib/morvel/installed")" = "user 5555" ] \
            || fail "a noted user whose lookup fails: exit $code, $(cat "$machine/log"), $(cat "$root/var/lib/morvel/installed" 2>&1)
$output"
    else
        [ "$code" -eq 0 ] && [ "$(cat "$machine/log")" = "$expected_log" ] && [ ! -e "$root/var/lib/morvel" ] \
            || fail "a noted user whose account is gone: exit $code, $(cat "$machine/log")
$output"
    fi
done

# Configuration files that changed since the set-up keep their package: a conffile of b's, one
# that ucf keeps for c (needed by pre-app, kept anyway), one of a's that is unchanged.
fixture
mkdir -p "$root/etc/b" "$root/var/lib/ucf"
echo mine > "$root/etc/b/b.conf"
echo shipped > "$root/etc/a.conf"
echo shipped > "$root/etc/c.conf"
printf 'b /etc/b/b.conf %s\na /etc/a.conf %s\n' "$(echo shipped | md5sum | cut -d' ' -f1)" "$(md5sum < "$root/etc/a.conf" | cut -d' ' -f1)" \
    > "$machine/conffiles"
printf '%s  /etc/c.conf\n' "$(echo before | md5sum | cut -d' ' -f1)" > "$root/var/lib/ucf/hashfile"
printf 'c \t /etc/c.conf\n' > "$root/var/lib/ucf/registry"
run y
[ "$code" -eq 0 ] && grep -qx "purge a" "$machine/log" \
    && grep -qF "kept, as the machine has come to use them since: b (/etc/b/b.conf changed since the set-up), c (/etc/c.conf changed since the set-up)" <<<"$output" \
    || fail "changed configuration: exit $code, $(cat "$machine/log")
$output"
exit $status
