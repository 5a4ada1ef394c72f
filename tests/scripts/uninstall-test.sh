#!/usr/bin/env bash
# uninstall.sh, run from another folder on a stand-in machine (stand-in-machine.sh) with a home
# that had some folders and packages before the set-up and a copy of the clone:
#   - it purges the recorded packages that apt finds unneeded and no other (not one that was
#     installed before and that apt would remove as well, not one that another package needs,
#     not one no longer installed), with their downloaded files alone; deletes the recorded
#     locale, and the archive once it holds no other; removes Morvel's files, the recorded
#     caches and folders that are empty, JACK's store and registry, the old locks and the
#     clone; and leaves what was there before;
#   - without a record, when JACK's files are in use, when apt's purge would take more, when
#     a program uses Morvel, or when the answer is no, it removes what it should and no more.
set -euo pipefail
source_clone=$(realpath "$(dirname "$1")/..")
source "$(dirname "$0")/stand-in-machine.sh"
holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; rm -rf "$machine"' EXIT
status=0
fail() { echo "$*"; status=1; }
echo 0 > "$machine/uid"
home=$machine/home
root=$machine/root
clone=$machine/clone

# A home, a machine and a clone as the set-up leaves them. Before it, the home held .config
# and .cache with files of their own and an empty .vst3; a file was put in ~/.local/bin later.
fixture() {
    rm -rf "$home" "$root" "$clone"
    mkdir -p "$home/.config" "$home/.cache" "$home/.vst3"
    touch "$home/.bashrc" "$home/.config/other.conf" "$home/.cache/other"
    mkdir -p "$clone/scripts" "$clone/build"
    cp "$source_clone/scripts/uninstall.sh" "$source_clone/scripts/record.sh" "$clone/scripts/"
    echo 'project(Morvel VERSION 1.3.0 LANGUAGES C CXX)' > "$clone/CMakeLists.txt"
    (HOME=$home; source "$clone/scripts/record.sh"; record_missing_folders
     record "package a" "package b" "package c" "package gone" "locale de_DE.utf8"
     local path
     for path in "${morvel_home_files[@]}" .cache/ccache/x .cache/dconf/user .local/bin/other-tool; do
         [ "$path" = Morvel ] && continue
         mkdir -p "$(dirname "$home/$path")"
         touch "$home/$path"
     done)
    mkdir -p "$home/Morvel/presets" "$root/dev/shm/jack_db-0" "$root/var/tmp" "$root/var/cache/apt/archives" "$root/var/lib/apt" \
             "$root/usr/lib/locale"
    touch "$home/Morvel/presets/mine.xml" "$root/dev/shm/jack_db-0/__db.001" "$root/dev/shm/jack-shm-registry" \
          "$root/var/tmp/propertyFileLock-0" \
          "$root/var/tmp/propertyFileLock" "$root/var/lib/apt/extended_states" "$root/usr/lib/locale/locale-archive"
    for deb in a_1.0_amd64 ab_1.0_amd64 pre-orphan_1.0_amd64; do touch "$root/var/cache/apt/archives/$deb.deb"; done
    # pre-orphan was installed before, and apt would remove it as unneeded; c is needed by pre-app.
    printf '%s\n' a b c pre-app pre-orphan > "$machine/installed"
    printf '%s\n' a b pre-orphan > "$machine/unneeded"
    : > "$machine/purges-also"
    : > "$machine/log"
    touch "$machine/de-locale"
    rm -f "$machine/other-locale"
}
run() { # ANSWER: the output; the exit code in $code
    code=0
    output=$(cd / && echo "$1" | PATH=$bin HOME=$home MORVEL_UNINSTALL_ROOT=$root "$bin/bash" "$clone/scripts/uninstall.sh" 2>&1) || code=$?
}
untouched() { # CASE: everything is as the fixture left it
    [ -d "$clone" ] && [ -e "$home/.vst/Morvel.so" ] && [ -e "$home/.local/share/morvel/installed" ] \
        && [ -d "$root/dev/shm/jack_db-0" ] && ! grep -q '^purge\|^delete' "$machine/log" || fail "$1: something was removed: $(cat "$machine/log")
$output"
}

fixture
run y
left=$(cd "$home" && find . | LC_ALL=C sort | tr '\n' ' ')
[ "$code" -eq 0 ] || fail "exit $code: $output"
[ "$(cat "$machine/log")" = "$(printf 'auto a b c\ndelete de_DE.utf8\npurge a b')" ] \
    || fail "marks, locale and purge: $(cat "$machine/log")"
[ "$(cat "$machine/installed" | tr '\n' ' ')" = "c pre-app pre-orphan " ] || fail "installed after: $(cat "$machine/installed")"
[ "$(ls "$root/var/cache/apt/archives" | tr '\n' ' ')" = "ab_1.0_amd64.deb pre-orphan_1.0_amd64.deb " ] \
    || fail "downloaded files left: $(ls "$root/var/cache/apt/archives")"
[ "$left" = ". ./.bashrc ./.cache ./.cache/other ./.config ./.config/other.conf ./.local ./.local/bin ./.local/bin/other-tool ./.vst3 " ] \
    || fail "the home holds $left"
[ -z "$(ls "$root/dev/shm")" ] && [ -z "$(ls "$root/var/tmp")" ] || fail "left in shm or var/tmp: $(find "$root/dev/shm" "$root/var/tmp")"
[ ! -e "$clone" ] || fail "the clone is still there"
[ ! -e "$root/usr/lib/locale/locale-archive" ] || fail "the locale archive, empty, is still there"
grep -q "kept, as other packages need them: c" <<<"$output" || fail "no word of the kept package: $output"

# No record (a set-up before it): Morvel's files and the clone go, no folder or package; JACK's
# store stays while a program holds it, and the registry while a JACK server runs.
fixture
rm "$home/.local/share/morvel/installed"
cp "$(command -v sleep)" "$machine/jackd"
"$machine/jackd" 60 3<"$root/dev/shm/jack_db-0/__db.001" &
holder=$!
run y
kill "$holder"
holder=
[ "$code" -eq 0 ] && [ ! -s "$machine/log" ] && [ -d "$root/dev/shm/jack_db-0" ] && [ -e "$root/dev/shm/jack-shm-registry" ] \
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

# The archive keeps another locale: it stays.
fixture
touch "$machine/other-locale"
run y
grep -qx "delete de_DE.utf8" "$machine/log" && [ -e "$root/usr/lib/locale/locale-archive" ] \
    || fail "an archive with another locale: $(cat "$machine/log"), $(ls "$root/usr/lib/locale")"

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
