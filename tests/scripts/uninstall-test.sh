#!/usr/bin/env bash
# uninstall.sh, run from another folder on a stand-in machine (uninstall-fixture.sh) with a home
# that had some folders and packages before the set-up and a clone:
#   - it lists everything it removes, the locale archive, the downloaded files and the record
#     among them; purges the recorded packages that apt finds unneeded and no other (not one
#     that was installed before and that apt would remove as well, not one that another package
#     needs, not one no longer installed), with their downloaded files alone, and marks the
#     needed ones automatic in apt's real marks; deletes the recorded locale, and the archive
#     once it holds no other; removes Morvel's files, the recorded caches and folders that are
#     empty, JACK's store and registry, the old locks, the record and a clean clone; and leaves
#     what was there before;
#   - a clone that holds work of the user's stays, and the uninstall says what work;
#   - record lines that name folders outside the home, or wildcards, remove nothing else;
#   - without a record, when JACK's files are in use, when apt's purge would take more, when
#     a program uses Morvel, or when the answer is no, it removes what it should and no more.
set -euo pipefail
SCRIPT=$1
source "$(dirname "$0")/uninstall-fixture.sh"

fixture
run y
left=$(cd "$home" && find . | LC_ALL=C sort | tr '\n' ' ')
[ "$code" -eq 0 ] || fail "exit $code: $output"
[ "$(cat "$machine/log")" = "$(printf 'auto a b c\ndelete de_DE.utf8\npurge a b\nmark-auto c')" ] \
    || fail "marks, locale and purge: $(cat "$machine/log")"
[ "$(cat "$machine/installed" | tr '\n' ' ')" = "c pre-app pre-orphan " ] || fail "installed after: $(cat "$machine/installed")"
[ "$(ls "$root/var/cache/apt/archives" | tr '\n' ' ')" = "ab_1.0_amd64.deb pre-orphan_1.0_amd64.deb " ] \
    || fail "downloaded files left: $(ls "$root/var/cache/apt/archives")"
[ "$left" = ". ./.bashrc ./.cache ./.cache/other ./.config ./.config/other.conf ./.local ./.local/bin ./.local/bin/other-tool ./.vst3 " ] \
    || fail "the home holds $left"
[ -z "$(ls "$root/dev/shm")" ] && [ -z "$(ls "$root/var/tmp")" ] || fail "left in shm or var/tmp: $(find "$root/dev/shm" "$root/var/tmp")"
[ ! -e "$clone" ] || fail "the clean clone is still there"
[ ! -e "$root/usr/lib/locale/locale-archive" ] || fail "the locale archive, empty, is still there"
# Everything removed is listed before the question.
listed=${output%%Remove all this?*}
for expected in "the locale archive $root/usr/lib/locale/locale-archive" "downloaded files in $root/var/cache/apt/archives: a_1.0_amd64.deb" \
                "the record of what the set-up added, $home/.local/share/morvel/installed" "the clone $clone" \
                "marked as installed automatically, so that they go with the last package that needs them: c"; do
    grep -qF "$expected" <<<"$listed" || fail "the list lacks \"$expected\": $listed"
done
grep -q "kept, as other packages need them, and marked as installed automatically: c" <<<"$output" \
    || fail "no word of the kept package: $output"

# A clone that holds work of the user's stays, whatever else goes, and the uninstall says which;
# one whose only linked worktree is gone goes.
work_cases=(
    "changes to 1 tracked file|echo '# mine' >> CMakeLists.txt"
    "changes to 1 tracked file|echo '# mine' >> CMakeLists.txt && git add CMakeLists.txt"
    "1 untracked file that .gitignore does not cover|mkdir notes && touch notes/song-ideas.txt build/ignored"
    "1 stash|echo '# mine' >> CMakeLists.txt && git stash -q"
    "2 commits that no remote-tracking branch has|touch x && git add x && git commit -qm x && git rm -q x && git commit -qm y"
    "1 commit that no remote-tracking branch has|git checkout -q --detach && touch x && git add x && git commit -qm x"
    "1 linked worktree ($machine/worktree)|git worktree add -q ../worktree"
    "not a git repository|rm -rf .git"
    "|git worktree add -q ../worktree && rm -rf ../worktree"
)
for case in "${work_cases[@]}"; do
    work=${case%%|*}
    fixture
    (cd "$clone" && git() { git_as_fixture "$@"; } && eval "${case#*|}")
    run y
    rm -rf "$machine/worktree"
    if [ -z "$work" ]; then
        [ "$code" -eq 0 ] && [ ! -e "$clone" ] || fail "${case#*|}: the clone stays: exit $code, $output"
        continue
    fi
    [ "$code" -eq 0 ] && [ -d "$clone/build" ] && [ ! -e "$home/.vst/Morvel.so" ] && grep -q "^purge a b" "$machine/log" \
        && grep -qF "(the clone $clone stays: " <<<"$output" && grep -qF "$work" <<<"$output" \
        && grep -qF "the clone $clone stays: " <<<"${output#*Remove all this?}" \
        || fail "${case#*|}: exit $code, $(cat "$machine/log"), the clone $([ -d "$clone" ] && echo stays || echo went):
$output"
done

# Record lines that are absolute, lead out of the home (by .. or a link) or name the home, and
# one that is a wildcard, run from the home: the empty folders they might name stay, and each
# but the wildcard (a name like any other) is warned of; a folder with a blank in its name,
# recorded, goes.
fixture
mkdir -p "$home/Music" "$home/Templates" "$machine/outside/empty" "$machine/outside/linked/empty" "$home/My Sounds"
ln -s "$machine/outside/linked" "$home/link-out"
printf 'folder %s\n' '*' ../outside/empty "$machine/outside/empty" .vst3/../../outside/empty link-out/empty . '' 'My Sounds' \
    >> "$home/.local/share/morvel/installed"
run y "$home"
[ "$code" -eq 0 ] && [ -d "$home/Music" ] && [ -d "$home/Templates" ] && [ -d "$machine/outside/empty" ] \
    && [ -d "$machine/outside/linked/empty" ] && [ ! -e "$home/My Sounds" ] && [ -d "$home/.vst3" ] \
    || fail "hostile folder lines: exit $code, $(find "$home" "$machine/outside" -maxdepth 2 -type d | tr '\n' ' ')
$output"
for line in ../outside/empty "$machine/outside/empty" .vst3/../../outside/empty link-out/empty .; do
    grep -qF "warning: the record's line \"folder $line\" names no folder inside $home: it is ignored" <<<"$output" \
        || fail "no warning of \"folder $line\": $output"
done

# No record (a set-up before it): Morvel's files and the clone go, no folder or package; JACK's
# store stays while a program holds it, and the registry while a JACK server runs.
fixture
rm "$home/.local/share/morvel/installed"
cp "$(command -v sleep)" "$machine/jackd"
"$machine/jackd" 60 3<"$root/dev/shm/jack_db-$uid/__db.001" &
holder=$!
run y
kill "$holder"
holder=
[ "$code" -eq 0 ] && [ ! -s "$machine/log" ] && [ -d "$root/dev/shm/jack_db-$uid" ] && [ -e "$root/dev/shm/jack-shm-registry" ] \
    && [ ! -e "$clone" ] \
    && [ ! -e "$home/Morvel" ] && [ -d "$home/.vst" ] && [ -d "$home/.cache/ccache" ] \
    || fail "without a record, the store in use: exit $code, $(cat "$machine/log") $(cd "$home" && find . | tr '\n' ' ')
$output"

# apt would purge pre-app with c: nothing is removed.
fixture
echo pre-app > "$machine/purges-also"
run y
[ "$code" -ne 0 ] && grep -q "apt would also remove pre-app" <<<"$output" || fail "a purge that takes more: exit $code, $output"
untouched "a purge that takes more"

# The archive keeps another locale: it stays, and is not listed.
fixture
touch "$machine/other-locale"
run y
grep -qx "delete de_DE.utf8" "$machine/log" && [ -e "$root/usr/lib/locale/locale-archive" ] && ! grep -q "locale archive" <<<"$output" \
    || fail "an archive with another locale: $(cat "$machine/log"), $(ls "$root/usr/lib/locale"), $output"

# A program has the VST2 loaded: nothing is removed.
fixture
sleep 60 3<"$home/.vst/Morvel.so" &
holder=$!
run y
kill "$holder"
holder=
[ "$code" -ne 0 ] || fail "Morvel in use: exit 0"
untouched "Morvel in use"

# The answer is no.
fixture
run n
[ "$code" -ne 0 ] || fail "answered no: exit 0"
untouched "answered no"
exit $status
