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
tests=${0%/*}
[[ $0 == */* ]] || tests=.
source "$tests/uninstall-fixture.sh"
record=$home/.local/share/morvel/installed
# The checks use the shell's own means where a program would do: each costs a process, as dear as
# the uninstall's own.
# Whether FOLDER holds nothing, hidden names too (as find FOLDER -mindepth 1 prints nothing).
emptied() { # FOLDER
    local left
    shopt -s dotglob
    names_in left "$1"
    shopt -u dotglob
    [ -z "$left" ]
}
# Gives the waiting run a line without ending its input (as answer does), and with no subshell: a
# run that has ended makes the write fail, and the test stop saying where; a SIGPIPE would end it
# unsaid.
reply() { # LINE
    local written=0
    trap '' PIPE
    echo "$1" >&$answer_to 2>/dev/null || written=$?
    trap - PIPE
    return $written
}

if [ "$part" != signals ]; then
# A program installed while the question waits needs a: a stays, and b, which a needs, with it.
fixture
start_run
echo prog >> "$machine/installed"
echo 'prog a' >> "$machine/depends"
answer y
[ "$code" -eq 0 ] && [ "$(<"$machine/log")" = $'delete de_DE.utf8\nmark-auto a c\nmark-auto pre-marked' ] && has_line "$(<"$machine/installed")" prog \
    && [[ ${output#*Remove all this?} == *"kept, as other packages need them, and marked as installed automatically, so that they go with the last package that needs them: a b c"* ]] \
    || fail "a program installed while the question waits: exit $code, $(<"$machine/log")
$output"
# One installed as dpkg begins: dpkg removes nothing that it needs, and the step fails, with what
# is left; the next run keeps a and b.
fixture
printf 'echo prog >> %q\necho "prog a" >> %q\n' "$machine/installed" "$machine/depends" > "$machine/while-purging"
run y
[ "$code" -ne 0 ] && has_line "$output" "Failed during: purge the packages that the set-up installed: a b (exit 1)" \
    && [[ $output == *"Left to do: purge the packages that the set-up installed: a b; remove the downloaded files"* ]] \
    && has_line "$(<"$machine/installed")" prog && has_line "$(<"$machine/installed")" a && has_line "$(<"$record")" "package a" \
    || fail "a program installed as dpkg begins: exit $code, $(<"$machine/log")
$output"
rm "$machine/while-purging"
: > "$machine/log"
run y
[ "$code" -eq 0 ] && [ "$(<"$machine/log")" = $'mark-auto a c\nmark-auto pre-marked' ] && has_line "$(<"$machine/installed")" a && [ ! -e "$record" ] \
    || fail "the run after a program installed as dpkg began: exit $code, $(<"$machine/log")
$output"

# One installed as dpkg begins needs b alone: dpkg purges a, and the step fails, saying so; the
# record keeps b, and the next run keeps it.
fixture
printf 'echo prog >> %q\necho "prog b" >> %q\n' "$machine/installed" "$machine/depends" > "$machine/while-purging"
run y
[ "$code" -ne 0 ] && [[ $output == *"Of it, done: a. Left to do: purge the packages that the set-up installed: b; remove the downloaded files"* ]] \
    && [ -e "$record" ] && ! has_line "$(<"$record")" "package a" && has_line "$(<"$record")" "dependency b" && has_line "$(<"$machine/installed")" b \
    || fail "a program that needs b installed as dpkg begins: exit $code, $(cat "$record")
$output"
rm "$machine/while-purging"
run y
[ "$code" -eq 0 ] && has_line "$(<"$machine/installed")" b && [ ! -e "$record" ] || fail "the run after dpkg purged a alone: exit $code, $output"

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
        [ "$code" -eq 0 ] && has_line "$(<"$machine/log")" "purge a b e" && has_line "$(<"$machine/log")" "mark-auto f pre-marked" && [ ! -e "$record" ] \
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
[ "$code" -eq 0 ] && [ -e "$record" ] && [ "$(<"$record")" = "package f" ] && has_line "$(<"$machine/log")" "purge a b" \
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
[ "$code" -eq 0 ] && has_line "$output" "  remove the empty folder $root/var/lib/morvel, which an earlier run left" \
    && [ ! -e "$root/var/lib/morvel" ] && emptied "$machine/tmp" || fail "what kill -9 left: exit $code, $(find "$machine/tmp" -mindepth 1)
$output"

# apt's dependencies are broken: apt's own line and the mend, nothing removed; once mended, it
# finishes. apt-mark's own complaint is given as it is, with no mend that does not fit it.
fixture
sudo=
[ "$uid" -eq 0 ] || sudo='sudo '
: > "$machine/broken"
run y
[ "$code" -ne 0 ] && [[ $output == *"E: Unmet dependencies."* ]] \
    && has_line "$output" "apt-get could not tell which packages are needed (exit 100); mend with: ${sudo}apt-get --fix-broken install" \
    || fail "broken dependencies: exit $code, $output"
untouched "broken dependencies"
rm "$machine/broken"
run y
[ "$code" -eq 0 ] && [ "$(<"$machine/log")" = "$expected_log" ] || fail "after the mend of broken dependencies: exit $code, $output"
fixture
: > "$machine/apt-mark-fails"
run y
[ "$code" -ne 0 ] && has_line "$output" "E: Could not open file $root/var/lib/apt/extended_states - open (13: Permission denied)" \
    && has_line "$output" "apt-mark could not list the packages installed automatically (exit 100)" || fail "apt-mark fails: exit $code, $output"
untouched "apt-mark fails"

fi
[ "$part" != changes ] || exit $status

# Interrupted while dpkg purges: Ctrl-C (dpkg stops too, removing nothing), a kill or a hang-up
# (dpkg goes on to its end). It answers at once, while dpkg still runs, with what is left, which
# the record keeps: a second run finishes. dpkg's input is no terminal (where it is, sudo's
# use_pty takes Ctrl-C for dpkg alone). Interrupted at the question, nothing was removed; while
# apt answers, its scratch marks go with it.
# Whether process PID still runs PROGRAM, as pgrep -f PROGRAM would find it (a zombie's command
# line is empty).
still_runs() { # PID PROGRAM
    local args=()
    [ -n "$1" ] && { mapfile -d '' args < "/proc/$1/cmdline"; } 2>/dev/null && [[ " ${args[*]} " == *"$2"* ]]
}
for sig in INT TERM HUP; do
    fixture
    stop_dpkg=true
    [ $sig = INT ] && stop_dpkg=false
    # dpkg's script notes dpkg's process, for the wait below, and its input (by the shell alone
    # where that is /dev/null); it naps on $machine/nap, which no one writes to.
    printf '%s\n' "echo \$PPID > ${machine@Q}/dpkg-pid" \
        "if [ /proc/self/fd/0 -ef /dev/null ]; then echo /dev/null; else /usr/bin/readlink /proc/self/fd/0; fi > ${machine@Q}/dpkg-input" \
        "kill -$sig \"\$(<${machine@Q}/pid)\"" \
        "exec {nap}<> ${machine@Q}/nap" \
        "for ((i = 0; i < 200; i++)); do IFS= read -r -d '' said < ${machine@Q}/said; [[ \$said == *'left to do'* ]] && : > ${machine@Q}/answered && break; read -r -t 0.05 -u \$nap; done" \
        "$stop_dpkg" > "$machine/while-purging"
    start_run
    echo $running > "$machine/pid"
    answer y
    # (The stand-in dpkg ends with its script.)
    dpkg=
    read -r dpkg < "$machine/dpkg-pid" || true
    while still_runs "$dpkg" "$bin/dpkg"; do read -r -t 0.05 -u "$nap" || true; done
    [ "$code" -ne 0 ] && [ -e "$machine/answered" ] && [ "$(<"$machine/dpkg-input")" = /dev/null ] \
        && [[ ${output#*Remove all this?} == *"The uninstall was interrupted (SIG$sig); left to do: purge the packages that the set-up installed: a b; remove the downloaded files"* ]] \
        && has_line "$output" "The record keeps what is left: run the uninstall again to finish" \
        && [ ! -e "$home/Morvel" ] && [ -e "$record" ] && has_line "$(<"$record")" "package a" \
        || fail "SIG$sig while dpkg purges: exit $code, answered while dpkg ran: $([ -e "$machine/answered" ] && echo yes || echo no), dpkg's input $(<"$machine/dpkg-input")
$output"
    rm -f "$machine/while-purging" "$machine/answered" "$machine/dpkg-pid"
    : > "$machine/log"
    run y
    names_in archives "$root/var/cache/apt/archives"
    [ "$code" -eq 0 ] && [ ! -e "$home/.local/share/morvel" ] && ! has_line "$(<"$machine/installed")" a && ! has_line "$(<"$machine/installed")" b \
        && [ "$archives" = "ab_1.0_amd64.deb pre-orphan_1.0_amd64.deb " ] \
        || fail "the run after SIG$sig: exit $code, $(<"$machine/log")
$output"
done
fixture
start_run
kill -TERM $running
answer ""
[ "$code" -ne 0 ] && [ "${output##*$'\n'}" = "The uninstall was interrupted (SIGTERM); nothing was removed" ] \
    || fail "SIGTERM at the question: exit $code, $output"
untouched "SIGTERM at the question"
fixture
# (apt-get's parent is the uninstall.)
echo 'read -r _ _ _ uninstall _ < "/proc/$PPID/stat"; kill -TERM "$uninstall"' > "$machine/while-answering"
run y
rm "$machine/while-answering"
[ "$code" -ne 0 ] && [ "${output##*$'\n'}" = "The uninstall was interrupted (SIGTERM); nothing was removed" ] \
    && emptied "$machine/tmp" || fail "SIGTERM while apt answers: exit $code, left in TMPDIR: $(find "$machine/tmp" -mindepth 1)
$output"

# A signal as the record goes, and one while it reports: the folders that held the record go
# with it, and it says that every step was done.
# (The uninstall runs rm and du itself: their parent is it.)
hash rm du
for when in record report; do
    fixture
    if [ $when = record ]; then
        tool=rm
        stand_in rm "[[ \" \$* \" != *\" $record \"* ]] || kill -TERM \$PPID; exec ${BASH_CMDS[rm]} \"\$@\""
    else
        tool=du
        stand_in du "kill -TERM \$PPID; exec ${BASH_CMDS[du]} \"\$@\""
    fi
    run y
    ln -sf "${BASH_CMDS[$tool]}" "$bin/$tool"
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
# (It waits on $machine/nap, which no one writes to, until it is killed.)
printf 'source %q\nlock_machine_note\n: > "$1"\nread -r -t 600 <> %q || true\n' "$clone/scripts/record.sh" "$machine/nap" > "$machine/holder.sh"
hold bash "$machine/holder.sh" "$machine/held"
until [ -e "$machine/held" ]; do read -r -t 0.05 -u "$nap" || true; done
reply y
await "Ctrl-C stops the wait" || true
kill -INT $running
answer ""
[ "$code" -ne 0 ] && [[ $output == *"waiting for another Morvel set-up or uninstall (process ${holders[-1]}, bash $machine/holder.sh $machine/held), which is changing $root/var/lib/morvel/installed; Ctrl-C stops the wait"* ]] \
    && [ "${output##*$'\n'}" = "The uninstall was interrupted (SIGINT); nothing was removed" ] \
    || fail "Ctrl-C while the note's lock is held: exit $code, $output"
untouched "Ctrl-C while the note's lock is held"
start_run
reply y
await "Ctrl-C stops the wait" || fail "no wait for the note's lock: $(<"$machine/said")"
kill "${holders[-1]}"
answer ""
[ "$code" -eq 0 ] && [ "$(<"$machine/log")" = "$expected_log" ] && [ ! -e "$root/var/lib/morvel" ] \
    || fail "the run once the note's lock was free: exit $code, $output"
exit $status
