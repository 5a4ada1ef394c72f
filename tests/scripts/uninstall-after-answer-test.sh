#!/usr/bin/env bash
# uninstall.sh and what changes while it runs, on a stand-in machine (uninstall-fixture.sh):
#   - while the question waits, a program is installed that needs a package of the set-up's: it
#     keeps that package, and a program installed later still, as dpkg purges, is kept by dpkg's
#     refusal (the step fails, saying what dpkg did and what is left; a second run finishes);
#     every change that record lines or the machine's note added while the question waited is
#     shown and asked for again, and lines added later stay in the record, which stays;
#   - a second uninstall of the same user finishes while the question waits: nothing is left;
#   - apt's answers fail (broken dependencies, or apt-mark's own complaint): it stops with the
#     tool's lines and the mend that fits them, before anything changes, and finishes once mended;
#   - what a run killed with kill -9 left (the note's empty folder, its scratch folder) goes;
#   - a signal: at the question, nothing was removed; while apt answers, its scratch marks go;
#     while dpkg purges (Ctrl-C, kill, a hang-up), it answers at once, with what is left, while
#     dpkg goes on, and a second run finishes; as the record goes, the folders that hold it go
#     too; while it reports, all was done; while it waits for the note's lock, which it names the
#     holder of, it ends at once.
# PART (changes or signals) runs only those cases, as ctest does, so that the two run apart.
set -euo pipefail
SCRIPT=$1
part=${2:-}
source "$(dirname "$0")/uninstall-fixture.sh"
record=$home/.local/share/morvel/installed

if [ "$part" != signals ]; then
# A program installed while the question waits needs a: a stays, and b, which a needs, with it.
fixture
start_run
echo prog >> "$machine/installed"
echo 'prog a' >> "$machine/depends"
answer y
[ "$code" -eq 0 ] && [ "$(<"$machine/log")" = "$(printf 'delete de_DE.utf8\nmark-auto a c\nmark-auto pre-marked')" ] && grep -qx prog "$machine/installed" \
    && [[ ${output#*Remove all this?} == *"kept, as other packages need them, and marked as installed automatically, so that they go with the last package that needs them: a b c"* ]] \
    || fail "a program installed while the question waits: exit $code, $(<"$machine/log")
$output"
# One installed as dpkg begins: dpkg removes nothing that it needs, and the step fails, with what
# is left; the next run keeps a and b.
fixture
printf 'echo prog >> %q\necho "prog a" >> %q\n' "$machine/installed" "$machine/depends" > "$machine/while-purging"
run y
[ "$code" -ne 0 ] && grep -qxF "Failed during: purge the packages that the set-up installed: a b (exit 1)" <<<"$output" \
    && grep -qF "Left to do: purge the packages that the set-up installed: a b; remove the downloaded files" <<<"$output" \
    && grep -qx prog "$machine/installed" && grep -qx a "$machine/installed" && grep -qx "package a" "$record" \
    || fail "a program installed as dpkg begins: exit $code, $(<"$machine/log")
$output"
rm "$machine/while-purging"
: > "$machine/log"
run y
[ "$code" -eq 0 ] && [ "$(<"$machine/log")" = "$(printf 'mark-auto a c\nmark-auto pre-marked')" ] && grep -qx a "$machine/installed" && [ ! -e "$record" ] \
    || fail "the run after a program installed as dpkg began: exit $code, $(<"$machine/log")
$output"

# One installed as dpkg begins needs b alone: dpkg purges a, and the step fails, saying so; the
# record keeps b, and the next run keeps it.
fixture
printf 'echo prog >> %q\necho "prog b" >> %q\n' "$machine/installed" "$machine/depends" > "$machine/while-purging"
run y
[ "$code" -ne 0 ] && grep -qF "Of it, done: a. Left to do: purge the packages that the set-up installed: b; remove the downloaded files" <<<"$output" \
    && ! grep -qx "package a" "$record" && grep -qx "dependency b" "$record" && grep -qx b "$machine/installed" \
    || fail "a program that needs b installed as dpkg begins: exit $code, $(cat "$record")
$output"
rm "$machine/while-purging"
run y
[ "$code" -eq 0 ] && grep -qx b "$machine/installed" && [ ! -e "$record" ] || fail "the run after dpkg purged a alone: exit $code, $output"

# The set-up's tests record a package and a mark while the question waits: shown as new and asked
# for again, then done with the rest; answered no, nothing is removed, and the folder made for the
# note's lock goes too. One recorded as dpkg purges stays in the record, which stays and says so.
for second in y n; do
    fixture
    start_run
    echo e >> "$machine/installed"
    echo f >> "$machine/installed"
    printf '%s\n' "package e" "manual f" >> "$record"
    answer "y
$second"
    new=${output#*Remove all this?}
    [[ $new == *"the uninstall would now also:"$'\n'"  purge the packages that the set-up installed: e"$'\n'"  put back the marks of installed automatically that the set-up took: f"$'\n'"Remove these too? [y/N] "* ]] \
        || fail "a package recorded while the question waits, $second: $output"
    if [ $second = y ]; then
        [ "$code" -eq 0 ] && grep -qx "purge a b e" "$machine/log" && grep -qx "mark-auto f pre-marked" "$machine/log" && [ ! -e "$record" ] \
            || fail "a package recorded meanwhile, y: exit $code, $(<"$machine/log")"
    else
        [ "$code" -ne 0 ] && [[ $output == *"nothing was removed" ]] && [ ! -e "$root/var/lib/morvel" ] \
            || fail "a package recorded meanwhile, n: exit $code, the note's folder made for the lock $([ -e "$root/var/lib/morvel" ] && echo stays || echo went)"
        untouched "a package recorded meanwhile, answered no"
    fi
done
fixture
printf 'echo "package f" >> %q\n' "$record" > "$machine/while-purging"
run y
[ "$code" -eq 0 ] && [ "$(<"$record")" = "package f" ] && grep -qx "purge a b" "$machine/log" \
    && [[ $output == *"the record ~/.local/share/morvel/installed stays with the lines added to it since the question: run the uninstall again for them"* ]] \
    || fail "a package recorded as dpkg purges: exit $code, record $(cat "$record" 2>&1)
$output"

# Another user's set-up notes the machine while the question waits: the note's removal, which
# the new plan holds, is asked for too.
fixture
start_run
mkdir -p "$root/var/lib/morvel"
echo "user $uid" > "$root/var/lib/morvel/installed"
answer "y
y"
[ "$code" -eq 0 ] && [[ ${output#*Remove all this?} == *"the uninstall would now also:"$'\n'"  remove the machine's note $root/var/lib/morvel/installed, with its folder"$'\n'"Remove these too?"* ]] \
    && [ ! -e "$root/var/lib/morvel" ] || fail "a note made while the question waits: exit $code, $output"

# A second uninstall of the same user finishes while the first one's question waits: the first,
# answered, finds nothing left to remove.
fixture
start_run
run y
answer y
[ "$code" -eq 0 ] && [[ $output == *"[y/N] Nothing is left to remove: another uninstall removed Morvel from $home since the question." ]] \
    || fail "two uninstalls at once: exit $code, $output"

# A run killed with kill -9 left the note's folder, made for its lock, empty, and its scratch
# folder: a later run removes both, the first said.
fixture
mkdir -p "$root/var/lib/morvel" "$machine/tmp/morvel-uninstall-999999.abcdef"
run y
[ "$code" -eq 0 ] && grep -qxF "  remove the empty folder $root/var/lib/morvel, which an earlier run left" <<<"$output" \
    && [ ! -e "$root/var/lib/morvel" ] && [ -z "$(find "$machine/tmp" -mindepth 1)" ] || fail "what kill -9 left: exit $code, $output"

# apt's dependencies are broken: apt's own line and the mend, nothing removed; once mended, it
# finishes. apt-mark's own complaint is given as it is, with no mend that does not fit it.
fixture
touch "$machine/broken"
run y
[ "$code" -ne 0 ] && [[ $output == *"E: Unmet dependencies."* ]] \
    && grep -qxF "apt-get could not tell which packages are needed (exit 100); mend with: $([ "$uid" -eq 0 ] || echo 'sudo ')apt-get --fix-broken install" <<<"$output" \
    || fail "broken dependencies: exit $code, $output"
untouched "broken dependencies"
rm "$machine/broken"
run y
[ "$code" -eq 0 ] && [ "$(<"$machine/log")" = "$expected_log" ] || fail "after the mend of broken dependencies: exit $code, $output"
fixture
touch "$machine/apt-mark-fails"
run y
[ "$code" -ne 0 ] && grep -qxF "E: Could not open file $root/var/lib/apt/extended_states - open (13: Permission denied)" <<<"$output" \
    && grep -qxF "apt-mark could not list the packages installed automatically (exit 100)" <<<"$output" || fail "apt-mark fails: exit $code, $output"
untouched "apt-mark fails"

fi
[ "$part" != changes ] || exit $status

# Interrupted while dpkg purges: Ctrl-C (dpkg stops too, removing nothing), a kill or a hang-up
# (dpkg goes on to its end). It answers at once, while dpkg still runs, with what is left, which
# the record keeps: a second run finishes. dpkg's input is no terminal (where it is, sudo's
# use_pty takes Ctrl-C for dpkg alone). Interrupted at the question, nothing was removed; while
# apt answers, its scratch marks go with it.
for sig in INT TERM HUP; do
    fixture
    stop_dpkg=true
    [ $sig = INT ] && stop_dpkg=false
    printf '/usr/bin/readlink /proc/self/fd/0 > %q\nkill -%s "$(<%q)"\nfor ((i = 0; i < 200; i++)); do grep -q "left to do" %q && touch %q && break; /bin/sleep 0.05; done\n%s\n' \
        "$machine/dpkg-input" $sig "$machine/pid" "$machine/said" "$machine/answered" "$stop_dpkg" > "$machine/while-purging"
    start_run
    echo $running > "$machine/pid"
    answer y
    # (The stand-in dpkg ends with its script.)
    while pgrep -f "$bin/dpkg" > /dev/null; do read -r -t 0.05 -u "$nap" || true; done
    [ "$code" -ne 0 ] && [ -e "$machine/answered" ] && [ "$(<"$machine/dpkg-input")" = /dev/null ] \
        && grep -qF "The uninstall was interrupted (SIG$sig); left to do: purge the packages that the set-up installed: a b; remove the downloaded files" <<<"${output#*Remove all this?}" \
        && grep -qxF "The record keeps what is left: run the uninstall again to finish" <<<"$output" \
        && [ ! -e "$home/Morvel" ] && grep -qx "package a" "$record" \
        || fail "SIG$sig while dpkg purges: exit $code, answered while dpkg ran: $([ -e "$machine/answered" ] && echo yes || echo no), dpkg's input $(<"$machine/dpkg-input")
$output"
    rm -f "$machine/while-purging" "$machine/answered"
    : > "$machine/log"
    run y
    [ "$code" -eq 0 ] && [ ! -e "$home/.local/share/morvel" ] && ! grep -qx "a\|b" "$machine/installed" \
        && [ "$(ls "$root/var/cache/apt/archives" | tr '\n' ' ')" = "ab_1.0_amd64.deb pre-orphan_1.0_amd64.deb " ] \
        || fail "the run after SIG$sig: exit $code, $(<"$machine/log")
$output"
done
fixture
start_run
kill -TERM $running
answer ""
[ "$code" -ne 0 ] && [ "$(tail -n 1 <<<"$output")" = "The uninstall was interrupted (SIGTERM); nothing was removed" ] \
    || fail "SIGTERM at the question: exit $code, $output"
untouched "SIGTERM at the question"
fixture
echo "/usr/bin/pkill -TERM -o -f $clone/scripts/uninstall.sh" > "$machine/while-answering"
run y
rm "$machine/while-answering"
[ "$code" -ne 0 ] && [ "$(tail -n 1 <<<"$output")" = "The uninstall was interrupted (SIGTERM); nothing was removed" ] \
    && [ -z "$(find "$machine/tmp" -mindepth 1)" ] || fail "SIGTERM while apt answers: exit $code, left in TMPDIR: $(find "$machine/tmp" -mindepth 1)
$output"

# A signal as the record goes, and one while it reports: the folders that held the record go
# with it, and it says that every step was done.
for when in record report; do
    fixture
    if [ $when = record ]; then
        stand_in rm "[[ \" \$* \" != *\" $record \"* ]] || kill -TERM \$PPID; exec $(command -v rm) \"\$@\""
    else
        stand_in du "/usr/bin/pkill -TERM -o -f $clone/scripts/uninstall.sh; exec $(command -v du) \"\$@\""
    fi
    run y
    ln -sf "$(command -v rm)" "$bin/rm"
    ln -sf "$(command -v du)" "$bin/du"
    [ "$code" -ne 0 ] && [[ $output == *"The uninstall was interrupted (SIGTERM) as it ended: every step it listed was done" ]] \
        && [ ! -e "$home/.local/share" ] && [ "$(<"$machine/log")" = "$expected_log" ] || fail "SIGTERM as the $when goes: exit $code, $output"
done

# Another set-up or uninstall takes the note's lock while the question waits: after the answer
# the run waits, naming the process that holds it; Ctrl-C ends the wait at once. Once the lock
# is free, a run finishes.
fixture
mkdir -p "$root/var/lib/morvel"
echo "user $uid" > "$root/var/lib/morvel/installed"
start_run
printf 'source %q\nlock_machine_note\ntouch "$1"\nsleep 600 &\ntrap "kill $!; exit" TERM\nwait\n' "$clone/scripts/record.sh" > "$machine/holder.sh"
hold bash "$machine/holder.sh" "$machine/held"
until [ -e "$machine/held" ]; do read -r -t 0.05 -u "$nap" || true; done
(echo y >&$answer_to) 2>/dev/null
await "Ctrl-C stops the wait" || true
kill -INT $running
answer ""
[ "$code" -ne 0 ] && grep -qF "waiting for another Morvel set-up or uninstall (process ${holders[-1]}, bash $machine/holder.sh $machine/held), which is changing $root/var/lib/morvel/installed; Ctrl-C stops the wait" <<<"$output" \
    && [ "$(tail -n 1 <<<"$output")" = "The uninstall was interrupted (SIGINT); nothing was removed" ] \
    || fail "Ctrl-C while the note's lock is held: exit $code, $output"
untouched "Ctrl-C while the note's lock is held"
start_run
(echo y >&$answer_to) 2>/dev/null
await "Ctrl-C stops the wait" || fail "no wait for the note's lock: $(<"$machine/said")"
kill "${holders[-1]}"
answer ""
[ "$code" -eq 0 ] && [ "$(<"$machine/log")" = "$expected_log" ] && [ ! -e "$root/var/lib/morvel" ] \
    || fail "the run once the note's lock was free: exit $code, $output"
exit $status
