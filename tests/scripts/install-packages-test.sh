#!/usr/bin/env bash
# install-packages.sh on a stand-in machine (stand-in-machine.sh) that lacks packages:
#   - a user without root or sudo, or whom sudo refuses: the script names what is missing in a
#     command an administrator can run, exits non-zero and runs no apt-get;
#   - a user whom sudo lets in: it installs what is missing and records what the install added
#     (those asked for that were missing, and apart what apt brought in with them), after what
#     the record held, and the package files it downloaded; marks a needed package that apt
#     marks automatic as installed by hand, and records that; with --tests also the locale it
#     generated; nothing when apt-get fails;
#   - every user whose set-up ran is noted in the machine's note, or told how to be; the note and
#     its folder are for all to read, whatever the umask (those made before are mended), and
#     noted under the note's lock, which the set-up waits for.
set -euo pipefail
script=$1
[[ $script == /* ]] || script=$PWD/$script
here=${0%/*}
[ "$here" != "$0" ] || here=.
source "$here/stand-in-machine.sh"
trap 'rm -rf "$machine"' EXIT
defaults=(build-essential cmake ninja-build pkg-config juce-modules-source fst-dev
          libjack-jackd2-dev libgtest-dev libbenchmark-dev ccache xvfb xauth)
run() { # HOME ARGS...: the output; the exit code in $code (under the umask $umask where set)
    local home=$1
    shift
    code=0
    output=$(cd / && { [ -z "${umask:-}" ] || umask "$umask"; } && PATH=$bin HOME=$home exec "$bin/bash" "$script" "$@" 2>&1) || code=$?
}
# The homes of the cases below, apt's cache and a clone of the set-up's scripts alone, made at
# once: the script runs from that clone, where its check of the clone's owners has little to
# walk through.
mkdir -p "$MORVEL_SYSTEM_ROOT/var/cache/apt/archives" "$machine/home-with-record/.local/share/morvel" "$machine/home-tests" "$machine/home-apt-fails" "$machine/clone"
(cd "${script%/*}/.." && exec cp --parents scripts/{install-packages,record,clone-owner,strict}.sh .gitignore "$machine/clone/")
script=$machine/clone/scripts/install-packages.sh

# ccache and fst-dev are missing, every other package is installed.
for p in "${defaults[@]}" locales lilv-utils jackd2 desktop-file-utils x11-apps xdotool python3 git; do
    [ "$p" = ccache ] || [ "$p" = fst-dev ] || echo "$p"
done > "$machine/installed"
expected="Root or sudo is needed to install the packages Morvel needs; ask an administrator to run:
    apt-get install --no-install-recommends fst-dev ccache"
for sudo in none refusing; do
    [ $sudo = refusing ] && sudo_refuses
    for args in "" "--tests"; do
        run "$machine/home" $args
        if [ "$code" -eq 0 ] || [ -s "$machine/log" ] || [ "$output" != "$expected" ] || [ -e "$machine/home" ]; then
            fail "install-packages.sh $args, sudo $sudo: exit $code, $(cat "$machine/log") $([ -e "$machine/home" ] && echo "a record written"), output:
$output"
        fi
    done
done

# A machine that has some of the packages before, cmake marked automatic (an uninstall kept it):
# after the lines the record held, only the missing ones and the dependency that apt brings in
# are recorded, and cmake is marked as installed by hand, which is recorded too. What was
# installed before is not: the record's earlier install did not say what was there before it.
sudo_lets_in
printf '%s\n' pkg-config cmake locales python3 > "$machine/installed"
echo cmake > "$machine/auto"
echo libdep-brought-in > "$machine/brings"
# It downloads the new packages' files and those of one it upgrades; one was there before.
printf '%s\n' ccache_4.8_amd64.deb zlib1g_1.2.13_amd64.deb > "$machine/downloads"
: > "$MORVEL_SYSTEM_ROOT/var/cache/apt/archives/old_1.0_amd64.deb"
home=$machine/home-with-record
printf 'folder .vst3\npackage amsynth\n' > "$home/.local/share/morvel/installed"
run "$home"
printf -v expected 'package %s\n' build-essential ccache fst-dev juce-modules-source \
    libbenchmark-dev libgtest-dev libjack-jackd2-dev ninja-build xauth xvfb
expected=$'folder .vst3\npackage amsynth\n'$expected$'dependency libdep-brought-in\ndownload ccache_4.8_amd64.deb\ndownload zlib1g_1.2.13_amd64.deb\nmanual cmake'
log=$(<"$machine/log")
[ "$code" -eq 0 ] && [ "$(<"$home/.local/share/morvel/installed")" = "$expected" ] \
    && [ "${log##*$'\n'}" = "mark-manual cmake" ] && [ "$(<"$machine/auto")" = libdep-brought-in ] \
    || fail "install-packages.sh on a machine with pkg-config, cmake, locales and python3: exit $code, record:
$(cat "$home/.local/share/morvel/installed")
output: $output"

# --tests: what the tests need besides, and the locale; the record's own folders come first.
# locales and python3 were there before, with what the set-up installed, after the time the
# set-up began to look: all that the case above left installed, sorted bytewise.
: > "$machine/brings"
: > "$machine/downloads"
home=$machine/home-tests
before="build-essential ccache cmake fst-dev juce-modules-source libbenchmark-dev libdep-brought-in libgtest-dev"
before+=" libjack-jackd2-dev locales ninja-build pkg-config python3 xauth xvfb"
began=$EPOCHSECONDS
run "$home" --tests
record=$(<"$home/.local/share/morvel/installed")
at=
[[ $record =~ "before @"([0-9]+)" " ]] && at=${BASH_REMATCH[1]} && [ "$at" -ge "$began" ] && [ "$at" -le "$EPOCHSECONDS" ] \
    || fail "the time the set-up began, not in its before line: $record"
printf -v expected 'folder %s\n' .local .local/share .local/share/morvel
printf -v packages 'package %s\n' desktop-file-utils git jackd2 lilv-utils x11-apps xdotool
expected+="before @$at $before"$'\n'$packages"locale de_DE.utf8"
[ "$code" -eq 0 ] && [ "$record" = "$expected" ] \
    || fail "install-packages.sh --tests: exit $code, record:
$record
output: $output"
# Again, where the set-up's install had brought python3 in: the tests ask for it, so it is marked
# by hand and recorded as one the scripts asked for, not as a mark to put back.
echo "dependency python3" >> "$home/.local/share/morvel/installed"
echo python3 > "$machine/auto"
run "$home" --tests
[ "$code" -eq 0 ] && [ "$(<"$home/.local/share/morvel/installed")" = "$expected
package python3" ] && [ ! -s "$machine/auto" ] \
    || fail "install-packages.sh --tests, python3 brought in before: exit $code, record:
$(cat "$home/.local/share/morvel/installed" 2>&1)
output: $output"

# The machine's note: each user whose set-up ran is noted once, also one who installed nothing
# (1000 and 1001 above, through sudo); one whom sudo refuses is told how an administrator notes
# them, and the set-up goes on.
note=$MORVEL_SYSTEM_ROOT/var/lib/morvel/installed
[ "$(<"$note")" = "user 1000" ] || fail "the note after the installs: $(cat "$note" 2>&1)"
echo 1001 > "$machine/uid"
run "$home" --tests
[ "$code" -eq 0 ] && [ "$(<"$note")" = $'user 1000\nuser 1001' ] || fail "a second user's run: exit $code, note $(cat "$note"), $output"
echo 1002 > "$machine/uid"
sudo_refuses
run "$home"
sudo_lets_in
[ "$code" -eq 0 ] && [ "$(<"$note")" = $'user 1000\nuser 1001' ] \
    && [ "$output" = "warning: could not note in $note that your Morvel relies on the machine's packages (that needs root or sudo), so another user's uninstall may remove them; an administrator can note it with: mkdir -p ${note%/*} && echo 'user 1002' >> $note" ] \
    || fail "a user whom sudo refuses, nothing missing: exit $code, note $(cat "$note"), $output"
echo 1000 > "$machine/uid"

# Under a strict umask (027), the note and its folder are still for every user to read, and a
# note that an earlier set-up made so is mended, with the user noted that was already. While
# another run holds the note's lock, the set-up waits for it, and says so, naming that run.
# (750 and 640, from 755 and 644.)
chmod o-rx "${note%/*}" "$note"
umask=027 run "$home"
[ "$(exec stat -c %a "${note%/*}" "$note")" = $'755\n644' ] || fail "the note after a set-up under umask 027: $(stat -c '%a %n' "${note%/*}" "$note")"
rm -f "$note"
# The lock, held as another run holds it: that run waits on its lock's process until told to
# end. It says when it holds the lock, and the set-up that it waits, each through a pipe read
# here as it comes.
printf 'source %q\nlock_machine_note\necho held\ntrap exit TERM\nwait "$note_locker"\n' "${script%/*}/record.sh" > "$machine/holder.sh"
exec {holding}< <(exec bash "$machine/holder.sh")
holder=$!
read -r -t 30 -u "$holding" _ || fail "the lock's holder did not take it"
exec {saying}< <(umask 027 && cd / && PATH=$bin HOME=$home exec "$bin/bash" "$script" 2>&1)
setup=$!
heard= line=
while IFS= read -r -t 30 -u "$saying" line; do heard+=$line$'\n'; [[ $line != *"waiting for another Morvel"* ]] || break; done
[ ! -e "$note" ] && has_line "$heard" "waiting for another Morvel set-up or uninstall (process $holder, bash $machine/holder.sh), which is changing $note" \
    || fail "a set-up while the note's lock is held: $heard, note $(cat "$note" 2>&1)"
kill $holder
wait $setup || fail "a set-up once the note's lock was free: $heard"
IFS= read -r -d '' -u "$saying" line || true
heard+=$line
exec {saying}<&- {holding}<&-
[ "$(<"$note")" = "user 1000" ] && [ "$(exec stat -c %a "${note%/*}" "$note")" = $'755\n644' ] \
    || fail "the note after a set-up that waited: $heard, $(cat "$note"), $(stat -c '%a %n' "${note%/*}" "$note")"

# Where the note's folder goes: an empty file that a run of an earlier version left (its lock's
# flock made it) is removed, said, and the user noted; anything else there is named in the
# warning with a mend that works, which the test follows.
for case in "empty|: > \"\${note%/*}\"|removed the empty file ${note%/*}, which an earlier Morvel set-up or uninstall left where the machine's note's folder goes" \
            "kept|echo theirs > \"\${note%/*}\"|warning: could not note in $note that your Morvel relies on the machine's packages (${note%/*} is no folder), so another user's uninstall may remove them; an administrator can note it with: mv ${note%/*} ${note%/*}.old && mkdir -p ${note%/*} && echo 'user 1000' >> $note"; do
    IFS='|' read -r name setup said <<<"$case"
    rm -rf "${note%/*}" "${note%/*}.old"
    eval "$setup"
    run "$home"
    [ "$code" -eq 0 ] && [ "$output" = "$said" ] || fail "the note's folder a file, $name: exit $code, $output"
    [ "$name" = empty ] || (cd / && exec bash -c "${output#*note it with: }") || fail "the mend failed: ${output#*note it with: }"
    [ "$(<"$note")" = "user 1000" ] || fail "the note's folder a file, $name: the note holds $(cat "$note" 2>&1)"
done

# apt-get fails: the script fails and records nothing.
: > "$machine/apt-fails"
: > "$machine/installed"
home=$machine/home-apt-fails
run "$home"
[ "$code" -ne 0 ] && [ ! -e "$home/.local" ] || fail "install-packages.sh with a failing apt-get: exit $code, $(find "$home" -type f)"
exit $status
