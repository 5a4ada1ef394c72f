#!/usr/bin/env bash
# uninstall.sh where ownership matters, on the stand-in machine (uninstall-fixture.sh), with a
# real unprivileged user (setpriv) beside root; it needs root to make that user's files:
#   - root (as under sudo, whose HOME is root's, or with the user's HOME kept) on the user's
#     clone, the user on root's clone, and the user with a home that is not theirs: nothing is
#     removed, and one line says whom to run it as;
#   - the user on their own clone: everything goes as for root, and the clone stays as it was;
#     root's link where their old settings lock was stays, named; a shell of theirs in ~/Morvel
#     stops it; locales, which the machine uses, stays;
#   - readings that fail (apt's broken dependencies, /etc/default/locale that only root may read)
#     stop the user's run with the mend;
#   - sudo refuses the user: the administrator's commands, the marks, the emptied locale archive
#     and the note among them, and nothing removed; once they have run, the next run finishes
#     without sudo, and leaves neither archive nor note.
# What runs through sudo leave behind is uninstall-after-sudo-test.sh's.
set -euo pipefail
SCRIPT=$1
source "$(dirname "$0")/uninstall-fixture.sh"
with_second_user

# As root (0, as the fixture has it) on a clone that the user owns: root's home, or the user's.
fixture
chown -R $user:$user "$clone"
for kept_home in false true; do
    $kept_home && chown -R $user:$user "$home"
    run y
    [ "$code" -ne 0 ] && [ "$output" = "This clone is $name's: run the uninstall as $name, without sudo (it uses sudo itself where it must); nothing was removed" ] \
        || fail "root on the user's clone, the user's home $kept_home: exit $code, $output"
    untouched "root on the user's clone, the user's home $kept_home"
done

# Everything the user's from here on: the machine's template too, so that each fixture is theirs
# (what a case's set-up then makes as root is root's unless the case gives it to them).
uid=$user
echo $uid > "$machine/uid"
chown -R $user:$user "$machine" && chown -R 0:0 "$machine/origin.git"

# The user on root's clone, and on their own clone in a home that is root's.
fixture
chown -R 0:0 "$clone"
run y / $user
[ "$code" -ne 0 ] && [ "$output" = "This clone is root's: run the uninstall as root, without sudo (it uses sudo itself where it must); nothing was removed" ] \
    || fail "the user on root's clone: exit $code, $output"
untouched "the user on root's clone"
fixture
chown 0:0 "$home"
run y / $user
[ "$code" -ne 0 ] && [ "$output" = "The home folder $home is not $name's: run the uninstall as $name, in $name's own login, without sudo; nothing was removed" ] \
    || fail "the user in root's home: exit $code, $output"
untouched "the user in root's home"

# The user on their own clone, clean, and with a commit that only the reflog holds and a
# .gitignore line of their own, pushed to a fork (one clone: the same checks hold each): through
# sudo, the packages, the marks and the locale; the rest of the set-up goes, and the clone stays
# byte for byte. (git runs as root, whose files are then made the user's; without its
# maintenance, which would start another git.)
git() { git_as_fixture -c maintenance.auto=false "$@"; }
here=$PWD
for case in "clean|" "a commit that only the reflog holds and a .gitignore line of the user's, pushed to a fork|: > x && git add x && git commit -qm x && git reset -q --hard origin/main \
                && echo /my-notes/ >> .gitignore && git commit -qam notes && $push_to_fork && mkdir my-notes && : > my-notes/ideas.txt"; do
    fixture
    before=$(<"$machine/template/clone.listing")
    if [ -n "${case#*|}" ]; then
        cd "$clone"
        eval "${case#*|}" >/dev/null
        cd "$here"
        chown -R $user:$user "$clone"
        before=$(listing)
    fi
    run y / $user
    [ "$code" -eq 0 ] && [ "$(<"$machine/log")" = "$expected_log" ] && [ ! -e "$root/var/lib/morvel" ] \
        && [ ! -e "$home/.vst/Morvel.so" ] && [ ! -e "$root/dev/shm/jack_db-$uid" ] && [ "$(listing)" = "$before" ] \
        || fail "the user on their own clone, ${case%%|*}: exit $code, $(cat "$machine/log"), the clone $([ "$(listing)" = "$before" ] && echo "is as before" || echo changed):
$output"
done

# Root's link where the user's settings lock of an earlier build was, to a file of the user's, in
# the sticky /var/tmp: root's, named, and the rest goes (the plan: which the user's rm could not
# remove there).
fixture
ln -sf "$home/.bashrc" "$root/var/tmp/propertyFileLock-$user"
chown -h 0:0 "$root/var/tmp/propertyFileLock-$user"
chmod 1777 "$root/var/tmp"
planned $user
has_line "$planned" "$root/var/tmp/propertyFileLock-$user stays: it is root's" && has_line "$planned" "files jack_db-$user jack-shm-registry propertyFileLock" \
    && [[ $planned == "home "*" Morvel.so "* ]] || fail "root's link at the user's old lock: $planned"

# The user with a shell in ~/Morvel/presets: nothing goes. Then locales, which the machine has
# come to use since (the archive holds another locale), stays, named, while the rest goes (the
# plan).
fixture
hold setpriv --reuid=$user --regid=$user --clear-groups bash -c 'cd "$1" && exec sleep 60' _ "$home/Morvel/presets"
run y / $user
[ "$code" -ne 0 ] && [[ $output == *"a program is in ~/Morvel/presets (process ${holders[0]}, sleep): leave that folder"* ]] \
    || fail "the user's shell in ~/Morvel/presets: exit $code, $output"
untouched "the user's shell in ~/Morvel/presets"
fixture
echo "package locales" >> "$home/.local/share/morvel/installed"
echo locales >> "$machine/installed"
: > "$machine/other-locale"
planned $user
has_line "$planned" "purge a b" && [[ $planned == *"kept, as the machine has come to use them since: locales (the locale archive holds en_GB.utf8)"* ]] \
    || fail "the user, locales used: $planned"

# Readings that fail stop the user's run before anything changes, with the mend: apt's broken
# dependencies, and /etc/default/locale that only root may read (the locale's settings; root's,
# as root writes it here). Mended, the plan keeps locales for it.
fixture
: > "$machine/broken"
run y / $user
[ "$code" -ne 0 ] && has_line "$output" "apt-get could not tell which packages are needed (exit 100); mend with: sudo apt-get --fix-broken install" \
    || fail "the user, broken dependencies: exit $code, $output"
untouched "the user, broken dependencies"
fixture
echo "package locales" >> "$home/.local/share/morvel/installed"
echo locales >> "$machine/installed"
echo 'LANG=C.UTF-8' > "$root/etc/default/locale"
chmod 600 "$root/etc/default/locale"
run y / $user
[ "$code" -ne 0 ] && has_line "$output" "$root/etc/default/locale cannot be read, which says which locales the machine uses; mend with: sudo chmod a+r $root/etc/default/locale" \
    || fail "the user, /etc/default/locale unreadable: exit $code, $output"
untouched "the user, /etc/default/locale unreadable"
follow "$root/etc/default/locale cannot be read" $user
planned $user
[[ $planned == *"kept, as the machine has come to use them since: locales ($root/etc/default/locale sets the default locale)"* ]] \
    || fail "the user, /etc/default/locale mended: $planned"

# sudo refuses the user, whose set-up alone the machine's note names: the administrator's
# commands, the emptied locale archive and the note's folder among them. Once an administrator
# has run them, the next run asks for nothing more and finishes, sudo refusing still, and leaves
# neither. (The note, which a set-up through sudo made, is root's.)
fixture
mkdir -p "$root/var/lib/morvel"
echo "user $user" > "$root/var/lib/morvel/installed"
sudo_refuses
run y / $user
[ "$code" -ne 0 ] && has_line "$output" "    apt-mark auto c" && has_line "$output" "    apt-mark auto pre-marked" && has_line "$output" "    dpkg --purge a b" \
    && has_line "$output" "    rm -f $root/usr/lib/locale/locale-archive" \
    && has_line "$output" "    rm $root/var/lib/morvel/installed && rmdir $root/var/lib/morvel" \
    || fail "sudo refuses: exit $code, $output"
untouched "sudo refuses"
# The administrator's lines: those indented between the one that asks and "then run ...".
lines=
[[ $output != *"ask an administrator to run"$'\n'* ]] || { lines=${output#*"ask an administrator to run"$'\n'}; lines=${lines%%$'\n'"then run"*}; }
while IFS= read -r line; do
    [[ $line == "    "* ]] || continue
    line=${line#    }
    (cd / && env PATH="$bin" STAND_IN_SUDO=1 MORVEL_SYSTEM_ROOT="$root" bash -c "$line") || fail "the administrator's line failed: $line"
done <<<"$lines"
: > "$machine/log"
run y / $user
sudo_lets_in
[ "$code" -eq 0 ] && ! changed_machine && [ ! -e "$home/.vst/Morvel.so" ] && [ ! -e "$home/.local/share/morvel" ] \
    && [ ! -e "$root/usr/lib/locale/locale-archive" ] && [ ! -e "$root/var/lib/morvel" ] \
    || fail "sudo refuses, after the administrator's lines: exit $code, $(cat "$machine/log")
$output"

# The locales of running sessions: the environments their processes began with, whosever root
# may read, this user's own where the user runs it. Root's run keeps the locale that the user's
# session (LANG) uses, named with the user; the user's keeps the one that another session of
# theirs (LC_TIME) uses, and cannot read root's, which does not keep it.
session="the locale de_DE.utf8 stays:"
for case in "0|$user|LANG|a session of $name uses it" "$user|$user|LC_TIME|another session of yours uses it" "$user|0|LANG|"; do
    IFS='|' read -r runs_as holder setting why <<<"$case"
    uid=$runs_as
    echo $uid > "$machine/uid"
    fixture
    # (The fixture is the user's.)
    [ "$runs_as" != 0 ] || chown -R 0:0 "$home" "$clone" "$root"
    hold setpriv --reuid="$holder" --regid="$holder" --clear-groups env "$setting=de_DE.UTF-8" sleep 60
    if [ "$runs_as" = 0 ]; then planned; else planned "$runs_as"; fi
    if [ -n "$why" ]; then
        has_line "$planned" "$session $why (process ${holders[-1]}, $setting=de_DE.UTF-8)" && ! has_line "$planned" "locales de_DE.utf8" \
            || fail "$setting of user $holder's session, the uninstall run by user $runs_as: $planned"
    else
        has_line "$planned" "locales de_DE.utf8" && [[ $planned != *"$session"* ]] || fail "root's session, the uninstall run by the user: $planned"
    fi
done
exit $status
