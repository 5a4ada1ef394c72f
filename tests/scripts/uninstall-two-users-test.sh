#!/usr/bin/env bash
# uninstall.sh with two users' set-ups on one machine, on the stand-in machine
# (uninstall-fixture.sh): root's, which installed the packages and the locale, and a real
# unprivileged user's (setpriv), ann, whose set-up found them there; both are noted in the
# machine's note. In either order, the first uninstall removes its user's own files and leaves
# the packages, marks, locale and downloaded files, naming the other user before the question and
# at the end; the second removes its own and all that root's set-up added to the machine, and
# the note. The note is read again after the answer, under its lock: what the other user's
# uninstall or set-up did while the question waited counts, and what it then removes besides is
# asked for again; where her set-up holds the note's lock, root's run waits naming her process. A
# note ann may not read stops her uninstall with its mend; once ann has removed her Morvel by
# hand, her run takes her line out. It needs root.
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
    grep -v '^\(package\|dependency\|download\|manual\|locale\|before\) ' "$home/.local/share/morvel/installed" > "$ann_home/.local/share/morvel/installed"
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
# Root's lines, as handed over to the note: marked with the record they came from.
root_lines=$(sed -n "s/^\(package\|dependency\|download\|manual\|locale\|before\) /from 0@$set_up_time &/p" "$machine/template/home/.local/share/morvel/installed")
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

# The note under a strict umask, as an earlier set-up left it (root's, mode 750 and 640): ann may
# not read it, and her uninstall stops, naming it with the mend, before anything changes; after
# that, root's set-up counts and the packages stay.
two_setups
chown -R 0:0 "${note%/*}"
chmod 750 "${note%/*}"
chmod 640 "$note"
run_as ann
[ "$code" -ne 0 ] && grep -qxF "The machine's note $note cannot be read (an earlier set-up made it under a strict umask); mend with: sudo chmod -R a+rX ${note%/*}" <<<"$output" \
    && [ -e "$ann_home/.vst/Morvel.so" ] && [ ! -s "$machine/log" ] || fail "a note ann may not read: exit $code, $output"
follow "The machine's note $note cannot be read"
# (The stand-in sudo changes the machine as ann.)
chown -R $user:$user "${note%/*}"
run_as ann
[ "$code" -eq 0 ] && ! grep -q "^purge\|^delete\|^mark-" "$machine/log" && other_named root && [ ! -e "$ann_home/.vst/Morvel.so" ] \
    || fail "a note ann may not read, mended: exit $code, $(cat "$machine/log")
$output"

# While root's uninstall waits at its question, named ann's set-up: ann's uninstall runs to its
# end. Root's, answered, is the last: it shows what it now removes besides (the packages, locale
# and downloads that ann's set-up relied on) and asks again; answered yes, it removes all. The
# other way round, ann's set-up notes her while the question waits: root's keeps the packages for
# her.
two_setups
start_run
run_as ann
[ "$code" -eq 0 ] && [ "$(cat "$note")" = "user 0" ] || fail "ann's uninstall while root's waits: exit $code, $output"
answer "y
y"
[ "$code" -eq 0 ] && [ "$(cat "$machine/log")" = "$expected_log" ] && [ ! -e "${note%/*}" ] \
    && [[ ${output#*Remove all this?} == *"the uninstall would now also:"*"  purge the packages that the set-up installed: a b"*"Remove these too? [y/N] "* ]] \
    || fail "root's uninstall, answered after ann's: exit $code, log $(cat "$machine/log"), note $(cat "$note" 2>&1)
$output"
two_setups
echo "user 0" > "$note"
start_run
echo $user > "$machine/uid"
(cd / && setpriv --reuid=$user --regid=$user --clear-groups env PATH="$bin" HOME="$ann_home" MORVEL_SYSTEM_ROOT="$root" \
     "$bin/bash" "$ann_clone/scripts/install-packages.sh" c) || fail "ann's set-up while root's uninstall waits"
echo 0 > "$machine/uid"
answer y
[ "$code" -eq 0 ] && ! grep -q "^purge\|^delete\|^mark-" "$machine/log" \
    && grep -qF "the Morvel set-up of ann on this machine relies on them" <<<"${output#*Remove all this?}" \
    && [ "$(head -n 1 "$note")" = "user $user" ] && grep -qx "from 0@$set_up_time package a" "$note" \
    || fail "root's uninstall, answered after ann's set-up: exit $code, log $(cat "$machine/log"), note $(cat "$note" 2>&1)
$output"

# Ann's set-up holds the note's lock when root answers: root's run waits, naming ann's process;
# once her set-up ends, it finishes.
two_setups
start_run
printf 'source %q\nlock_machine_note\ntouch "$1"\nsleep 600 &\ntrap "kill $!; exit" TERM\nwait\n' "$ann_clone/scripts/record.sh" > "$machine/holder.sh"
hold setpriv --reuid=$user --regid=$user --clear-groups env HOME="$ann_home" MORVEL_SYSTEM_ROOT="$root" bash "$machine/holder.sh" "$machine/held"
until [ -e "$machine/held" ]; do read -r -t 0.05 -u "$nap" || true; done
(echo y >&$answer_to) 2>/dev/null
await "Ctrl-C stops the wait" || true
waiting=$(<"$machine/said")
kill "${holders[-1]}"
answer ""
[[ $waiting == *"waiting for another Morvel set-up or uninstall (process ${holders[-1]}, bash $machine/holder.sh $machine/held, $name's), which is changing $note; Ctrl-C stops the wait"* ]] \
    && [ "$code" -eq 0 ] && [ ! -e "$home/.vst/Morvel.so" ] || fail "root's uninstall while ann's set-up holds the lock: exit $code, $output"

# Ann removed her Morvel by hand: her uninstall takes her line out of the note, and says so; root's
# is then the last.
two_setups
rm -rf "$ann_home/.local/share/morvel" "$ann_home/Morvel" "$ann_home/.vst/Morvel.so" "$ann_home/.vst3/Morvel.vst3" \
       "$ann_home/.lv2/Morvel.lv2" "$ann_home/.local/bin/morvel" "$ann_home/.local/share/applications/morvel.desktop" \
       "$ann_home/.local/share/icons/hicolor/256x256/apps/morvel.png" "$ann_home/.config/Morvel.settings"
run_as ann
[ "$code" -eq 0 ] && [ "$(cat "$note")" = "user 0" ] && ! grep -q "^purge\|^delete\|^mark-" "$machine/log" \
    && grep -qF "$ann_home held no Morvel set-up: your line is taken out of the machine's note" <<<"$output" \
    || fail "ann, who removed Morvel by hand: exit $code, note $(cat "$note" 2>&1)
$output"
run_as root
[ "$code" -eq 0 ] && [ "$(cat "$machine/log")" = "$expected_log" ] && [ ! -e "${note%/*}" ] \
    || fail "root's uninstall after ann's line went: exit $code, $(cat "$machine/log")
$output"
exit $status
