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
script=$(realpath "$1")
source "$(dirname "$0")/stand-in-machine.sh"
trap 'rm -rf "$machine"' EXIT
defaults=(build-essential cmake ninja-build pkg-config juce-modules-source fst-dev
          libjack-jackd2-dev libgtest-dev libbenchmark-dev ccache xvfb xauth)
run() { # HOME ARGS...: the output; the exit code in $code
    local home=$1
    shift
    code=0
    output=$(cd / && PATH=$bin HOME=$home "$bin/bash" "$script" "$@" 2>&1) || code=$?
}

# ccache and fst-dev are missing, every other package is installed.
printf '%s\n' "${defaults[@]}" locales lilv-utils jackd2 desktop-file-utils x11-apps xdotool python3 git \
    | grep -vx 'ccache\|fst-dev' > "$machine/installed"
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
mkdir -p "$MORVEL_SYSTEM_ROOT/var/cache/apt/archives"
touch "$MORVEL_SYSTEM_ROOT/var/cache/apt/archives/old_1.0_amd64.deb"
home=$machine/home-with-record
mkdir -p "$home/.local/share/morvel"
printf 'folder .vst3\npackage amsynth\n' > "$home/.local/share/morvel/installed"
run "$home"
expected=$(printf 'folder .vst3\npackage amsynth\n'; printf 'package %s\n' build-essential ccache fst-dev juce-modules-source \
    libbenchmark-dev libgtest-dev libjack-jackd2-dev ninja-build xauth xvfb; printf 'dependency libdep-brought-in\ndownload ccache_4.8_amd64.deb\ndownload zlib1g_1.2.13_amd64.deb\nmanual cmake\n')
[ "$code" -eq 0 ] && [ "$(cat "$home/.local/share/morvel/installed")" = "$expected" ] \
    && [ "$(tail -n 1 "$machine/log")" = "mark-manual cmake" ] && [ "$(cat "$machine/auto")" = libdep-brought-in ] \
    || fail "install-packages.sh on a machine with pkg-config, cmake, locales and python3: exit $code, record:
$(cat "$home/.local/share/morvel/installed")
output: $output"

# --tests: what the tests need besides, and the locale; the record's own folders come first.
# locales and python3 were there before, with what the set-up installed, after the time the
# set-up began to look.
: > "$machine/brings"
: > "$machine/downloads"
home=$machine/home-tests
mkdir "$home"
before=$(sort "$machine/installed" | tr '\n' ' ')
began=$EPOCHSECONDS
run "$home" --tests
record=$(<"$home/.local/share/morvel/installed")
at=
[[ $record =~ "before @"([0-9]+)" " ]] && at=${BASH_REMATCH[1]} && [ "$at" -ge "$began" ] && [ "$at" -le "$EPOCHSECONDS" ] \
    || fail "the time the set-up began, not in its before line: $record"
expected=$(printf 'folder %s\n' .local .local/share .local/share/morvel
           echo "before @$at ${before% }"
           printf 'package %s\n' desktop-file-utils git jackd2 lilv-utils x11-apps xdotool
           echo "locale de_DE.utf8")
[ "$code" -eq 0 ] && [ "$(cat "$home/.local/share/morvel/installed" 2>&1)" = "$expected" ] \
    || fail "install-packages.sh --tests: exit $code, record:
$(cat "$home/.local/share/morvel/installed" 2>&1)
output: $output"
# Again, where the set-up's install had brought python3 in: the tests ask for it, so it is marked
# by hand and recorded as one the scripts asked for, not as a mark to put back.
echo "dependency python3" >> "$home/.local/share/morvel/installed"
echo python3 > "$machine/auto"
run "$home" --tests
[ "$code" -eq 0 ] && [ "$(cat "$home/.local/share/morvel/installed" 2>&1)" = "$expected
package python3" ] && [ ! -s "$machine/auto" ] \
    || fail "install-packages.sh --tests, python3 brought in before: exit $code, record:
$(cat "$home/.local/share/morvel/installed" 2>&1)
output: $output"

# The machine's note: each user whose set-up ran is noted once, also one who installed nothing
# (1000 and 1001 above, through sudo); one whom sudo refuses is told how an administrator notes
# them, and the set-up goes on.
note=$MORVEL_SYSTEM_ROOT/var/lib/morvel/installed
[ "$(cat "$note" 2>&1)" = "user 1000" ] || fail "the note after the installs: $(cat "$note" 2>&1)"
echo 1001 > "$machine/uid"
run "$home" --tests
[ "$code" -eq 0 ] && [ "$(cat "$note")" = "$(printf 'user 1000\nuser 1001')" ] || fail "a second user's run: exit $code, note $(cat "$note"), $output"
echo 1002 > "$machine/uid"
sudo_refuses
run "$home"
sudo_lets_in
[ "$code" -eq 0 ] && [ "$(cat "$note")" = "$(printf 'user 1000\nuser 1001')" ] \
    && [ "$output" = "warning: could not note in $note that your Morvel relies on the machine's packages (that needs root or sudo), so another user's uninstall may remove them; an administrator can note it with: mkdir -p ${note%/*} && echo 'user 1002' >> $note" ] \
    || fail "a user whom sudo refuses, nothing missing: exit $code, note $(cat "$note"), $output"
echo 1000 > "$machine/uid"

# Under a strict umask (027), the note and its folder are still for every user to read, and a
# note that an earlier set-up made so is mended, with the user noted that was already. While
# another run holds the note's lock, the set-up waits for it, and says so, naming that run.
chmod 750 "${note%/*}"
chmod 640 "$note"
(umask 027 && run "$home")
[ "$(stat -c %a "${note%/*}" "$note" | tr '\n' ' ')" = "755 644 " ] || fail "the note after a set-up under umask 027: $(stat -c '%a %n' "${note%/*}" "$note")"
rm -rf "${note%/*}"
mkdir "${note%/*}"
# The lock, held as another run holds it.
printf 'source %q\nlock_machine_note\necho held > "$1"\nsleep 600 &\ntrap "kill $!; exit" TERM\nwait\n' "$(dirname "$script")/record.sh" > "$machine/holder.sh"
bash "$machine/holder.sh" "$machine/held" &
holder=$!
for _ in $(seq 600); do [ -e "$machine/held" ] && break; sleep 0.05; done
(umask 027 && cd / && PATH=$bin HOME=$home "$bin/bash" "$script" > "$machine/said" 2>&1) &
setup=$!
for _ in $(seq 600); do grep -q "waiting for another Morvel" "$machine/said" && break; sleep 0.05; done
[ ! -e "$note" ] && grep -qxF "waiting for another Morvel set-up or uninstall (process $holder, bash $machine/holder.sh $machine/held), which is changing $note" "$machine/said" \
    || fail "a set-up while the note's lock is held: $(cat "$machine/said"), note $(cat "$note" 2>&1)"
kill $holder
wait $setup || fail "a set-up once the note's lock was free: $(cat "$machine/said")"
[ "$(cat "$note")" = "user 1000" ] && [ "$(stat -c %a "${note%/*}" "$note" | tr '\n' ' ')" = "755 644 " ] \
    || fail "the note after a set-up that waited: $(cat "$machine/said"), $(cat "$note"), $(stat -c '%a %n' "${note%/*}" "$note")"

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
    [ "$name" = empty ] || (cd / && bash -c "${output#*note it with: }") || fail "the mend failed: ${output#*note it with: }"
    [ "$(<"$note")" = "user 1000" ] || fail "the note's folder a file, $name: the note holds $(cat "$note" 2>&1)"
done

# apt-get fails: the script fails and records nothing.
touch "$machine/apt-fails"
: > "$machine/installed"
home=$machine/home-apt-fails
mkdir "$home"
run "$home"
[ "$code" -ne 0 ] && [ ! -e "$home/.local" ] || fail "install-packages.sh with a failing apt-get: exit $code, $(find "$home" -type f)"
exit $status
