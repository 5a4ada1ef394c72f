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

# Both set-ups, made once into the template that each case's fixture copies: root's, the
# fixture's, and ann's, whose record holds none of the machine's lines, with her home, clone, JACK
# store and old lock, and the note that names both. Root's lines, as handed over to the note:
# marked with the record they came from.
fixture
ann_record= root_lines=
while IFS= read -r line; do
    if [[ $line =~ ^(package|dependency|download|manual|locale|before)\  ]]; then root_lines+=${root_lines:+$'\n'}"from 0@$set_up_time $line"
    else ann_record+=$line$'\n'; fi
done < "$home/.local/share/morvel/installed"
cp -a "$machine/template/home" "$ann_home"
printf %s "$ann_record" > "$ann_home/.local/share/morvel/installed"
cp -a "$machine/template/clone" "$ann_clone"
cp -a "$root/dev/shm/jack_db-0" "$root/dev/shm/jack_db-$user"
: > "$root/var/tmp/propertyFileLock-$user"
mkdir -p "${note%/*}"
printf 'user 0\nuser %s\n' $user > "$note"
# Ann's runs change the machine through the stand-in sudo, as ann. (The machine's files keep
# their owner as each fixture empties them.)
chown -R $user:$user "$ann_home" "$ann_clone" "$root"
chown -R 0:0 "$root/dev/shm/jack_db-0" "$root/dev/shm/jack-shm-registry" "$root/var/tmp/propertyFileLock-0" "$root/var/tmp/propertyFileLock"
chown $user:$user "$machine" "$machine"/{log,installed,auto,de-locale}
rm -rf "$machine/template/root"
mv "$root" "$ann_home" "$ann_clone" "$machine/template/"
two_setups() {
    fixture
    rm -rf "$ann_home" "$ann_clone"
    cp -a "$machine/template/ann-home" "$machine/template/ann-clone" "$machine/"
}
# The uninstall of WHO (root or ann), answered yes; or its plan (planned), where asked for.
run_as() { # WHO [plan]
    local how=(run y /)
    [ "${2:-}" != plan ] || how=(planned)
    if [ "$1" = ann ]; then
        echo $user > "$machine/uid"
        run_home=$ann_home clone=$ann_clone
        "${how[@]}" $user
        echo 0 > "$machine/uid"
        run_home=$home clone=$machine/clone
    else
        "${how[@]}"
    fi
}
other_named() { # NAME
    local named="the Morvel set-up of $1 on this machine relies on them"
    [[ ${output%%Remove all this?*} == *"$named"* && ${output#*Remove all this?} == *"$named"* ]]
}
for order in "root ann" "ann root"; do
    read -r first second <<<"$order"
    two_setups
    run_as "$first"
    if [ "$first" = root ]; then expected_note="user $user"$'\n'$root_lines; else expected_note="user 0"; fi
    names_in debs "$root/var/cache/apt/archives"
    [ "$code" -eq 0 ] && [ ! -s "$machine/log" ] && other_named "$second" && [ "$(<"$note")" = "$expected_note" ] \
        && [ -e "$root/usr/lib/locale/locale-archive" ] \
        && [ "$debs" = "a_1.0_amd64.deb ab_1.0_amd64.deb c_1.0_amd64.deb d_1.0_amd64.deb pre-orphan_1.0_amd64.deb up_2.0_amd64.deb " ] \
        || fail "$first first: exit $code, log $(cat "$machine/log"), note $(cat "$note" 2>&1)
$output"
    gone=$home kept=$ann_home
    [ "$first" = root ] || gone=$ann_home kept=$home
    [ ! -e "$gone/.vst/Morvel.so" ] && [ -e "$kept/.vst/Morvel.so" ] || fail "$first first: the wrong user's files went"
    run_as "$second"
    words_of installed "$machine/installed"
    names_in debs "$root/var/cache/apt/archives"
    [ "$code" -eq 0 ] && [ "$(<"$machine/log")" = "$expected_log" ] && [ ! -e "${note%/*}" ] \
        && [ "$installed" = "c d pre-app pre-marked pre-orphan " ] && [ "$debs" = "ab_1.0_amd64.deb pre-orphan_1.0_amd64.deb " ] \
        && [ ! -e "$root/usr/lib/locale/locale-archive" ] && [ ! -e "$home/.vst/Morvel.so" ] && [ ! -e "$ann_home/.vst/Morvel.so" ] \
        || fail "$second second: exit $code, log $(cat "$machine/log"), note $(cat "$note" 2>&1)
$output"
done

# The note under a strict umask, as an earlier set-up left it (root's, mode 750 and 640): ann may
# not read it, and her uninstall stops, naming it with the mend, before anything changes; after
# that, root's set-up counts and the packages stay (the plan).
two_setups
chown -R 0:0 "${note%/*}"
chmod 750 "${note%/*}"
chmod 640 "$note"
run_as ann
[ "$code" -ne 0 ] && has_line "$output" "The machine's note $note cannot be read (an earlier set-up made it under a strict umask); mend with: sudo chmod -R a+rX ${note%/*}" \
    && [ -e "$ann_home/.vst/Morvel.so" ] && [ ! -s "$machine/log" ] || fail "a note ann may not read: exit $code, $output"
follow "The machine's note $note cannot be read"
# (The stand-in sudo changes the machine as ann.)
chown -R $user:$user "${note%/*}"
run_as ann plan
machine_steps=
for kind in locales archive purge downloads keep marks note; do [[ $'\n'$planned != *$'\n'"$kind "* ]] || machine_steps+=" $kind"; done
[ -z "$machine_steps" ] && [[ $planned == *"the Morvel set-up of root on this machine relies on them"* && $planned == "home "*" Morvel.so "* ]] \
    || fail "a note ann may not read, mended: $planned"

# While root's uninstall waits at its question, named ann's set-up: ann's uninstall runs to its
# end. Root's, answered, is the last: it shows what it now removes besides (the packages, locale
# and downloads that ann's set-up relied on) and asks again; answered yes, it removes all. The
# other way round, ann's set-up notes her while the question waits: root's keeps the packages for
# her.
two_setups
start_run
run_as ann
[ "$code" -eq 0 ] && [ "$(<"$note")" = "user 0" ] || fail "ann's uninstall while root's waits: exit $code, $output"
answer "y
y"
[ "$code" -eq 0 ] && [ "$(<"$machine/log")" = "$expected_log" ] && [ ! -e "${note%/*}" ] \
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
note_now=
[ ! -f "$note" ] || note_now=$(<"$note")
[ "$code" -eq 0 ] && ! changed_machine && [[ ${output#*Remove all this?} == *"the Morvel set-up of ann on this machine relies on them"* ]] \
    && [ "${note_now%%$'\n'*}" = "user $user" ] && has_line "$note_now" "from 0@$set_up_time package a" \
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
# is then the last (its plan: the machine's part and the note go).
two_setups
rm -rf "$ann_home/.local/share/morvel" "$ann_home/Morvel" "$ann_home/.vst/Morvel.so" "$ann_home/.vst3/Morvel.vst3" \
       "$ann_home/.lv2/Morvel.lv2" "$ann_home/.local/bin/morvel" "$ann_home/.local/share/applications/morvel.desktop" \
       "$ann_home/.local/share/icons/hicolor/256x256/apps/morvel.png" "$ann_home/.config/Morvel.settings"
run_as ann
[ "$code" -eq 0 ] && [ "$(<"$note")" = "user 0" ] && ! changed_machine \
    && [[ $output == *"$ann_home held no Morvel set-up: your line is taken out of the machine's note"* ]] \
    || fail "ann, who removed Morvel by hand: exit $code, note $(cat "$note" 2>&1)
$output"
run_as root plan
has_line "$planned" "locales de_DE.utf8" && has_line "$planned" "purge a b" && has_line "$planned" "keep c" && has_line "$planned" "marks pre-marked" \
    && has_line "$planned" "note installed" || fail "root's uninstall after ann's line went: $planned"
exit $status
