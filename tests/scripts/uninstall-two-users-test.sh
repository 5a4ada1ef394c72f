#!/usr/bin/env bash
# uninstall.sh with two users' set-ups on one machine, on the stand-in machine
# (uninstall-fixture.sh): root's, which installed the packages and the locale, and a real
# unprivileged user's (setpriv), ann, whose set-up found them there; both are noted in the
# machine's note. In either order, the first uninstall removes its user's own files and leaves
# the packages, marks, locale and downloaded files, naming the other user before the question and
# at the end; the second removes its own and all that root's set-up added to the machine, and
# the note. It needs root.
set -euo pipefail
SCRIPT=$1
source "$(dirname "$0")/uninstall-fixture.sh"
with_second_user
echo "ann:x:$user:$user::$machine/ann-home:/bin/bash" > "$machine/passwd"
ann_home=$machine/ann-home
ann_clone=$machine/ann-clone
note=$root/var/lib/morvel/installed

two_setups() {
    fixture
    rm -rf "$ann_home" "$ann_clone"
    cp -a "$machine/template/home" "$ann_home"
    grep -v '^\(package\|dependency\|download\|manual\|locale\) ' "$home/.local/share/morvel/installed" > "$ann_home/.local/share/morvel/installed"
    cp -a "$machine/template/clone" "$ann_clone"
    cp -a "$root/dev/shm/jack_db-0" "$root/dev/shm/jack_db-$user"
    touch "$root/var/tmp/propertyFileLock-$user"
    mkdir -p "${note%/*}"
    printf 'user 0\nuser %s\n' $user > "$note"
    # Ann's runs change the machine through the stand-in sudo, as ann.
    chown -R $user:$user "$ann_home" "$ann_clone" "$root"
    chown -R 0:0 "$root/dev/shm/jack_db-0" "$root/dev/shm/jack-shm-registry" "$root/var/tmp/propertyFileLock-0" "$root/var/tmp/propertyFileLock"
    chown $user:$user "$machine" "$machine"/{log,installed,auto,de-locale}
}
# The uninstall of WHO (root or ann).
run_as() { # WHO
    if [ "$1" = ann ]; then
        echo $user > "$machine/uid"
        run_home=$ann_home clone=$ann_clone
        run y / $user
        echo 0 > "$machine/uid"
        run_home=$home clone=$machine/clone
    else
        run y
    fi
}
other_named() { # NAME
    local named="the Morvel set-up of $1 on this machine relies on them"
    grep -qF "$named" <<<"${output%%Remove all this?*}" && grep -qF "$named" <<<"${output#*Remove all this?}"
}
root_lines=$(grep '^\(package\|dependency\|download\|manual\|locale\) ' "$machine/template/home/.local/share/morvel/installed")
for order in "root ann" "ann root"; do
    read -r first second <<<"$order"
    two_setups
    run_as "$first"
    if [ "$first" = root ]; then expected_note=$(printf 'user %s\n%s' $user "$root_lines"); else expected_note="user 0"; fi
    [ "$code" -eq 0 ] && [ ! -s "$machine/log" ] && other_named "$second" && [ "$(cat "$note")" = "$expected_note" ] \
        && [ -e "$root/usr/lib/locale/locale-archive" ] && [ "$(ls "$root/var/cache/apt/archives" | wc -l)" -eq 6 ] \
        || fail "$first first: exit $code, log $(cat "$machine/log"), note $(cat "$note" 2>&1)
$output"
    gone=$home kept=$ann_home
    [ "$first" = root ] || gone=$ann_home kept=$home
    [ ! -e "$gone/.vst/Morvel.so" ] && [ -e "$kept/.vst/Morvel.so" ] || fail "$first first: the wrong user's files went"
    run_as "$second"
    [ "$code" -eq 0 ] && [ "$(cat "$machine/log")" = "$expected_log" ] && [ ! -e "${note%/*}" ] \
        && [ "$(cat "$machine/installed" | tr '\n' ' ')" = "c d pre-app pre-marked pre-orphan " ] \
        && [ "$(ls "$root/var/cache/apt/archives" | tr '\n' ' ')" = "ab_1.0_amd64.deb pre-orphan_1.0_amd64.deb " ] \
        && [ ! -e "$root/usr/lib/locale/locale-archive" ] && [ ! -e "$home/.vst/Morvel.so" ] && [ ! -e "$ann_home/.vst/Morvel.so" ] \
        || fail "$second second: exit $code, log $(cat "$machine/log"), note $(cat "$note" 2>&1)
$output"
done
exit $status
