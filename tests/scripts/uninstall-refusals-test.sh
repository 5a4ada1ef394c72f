#!/usr/bin/env bash
# uninstall.sh where it must remove nothing, on a stand-in machine (uninstall-fixture.sh): a home
# that holds no set-up, a Morvel that runs (the installed VST2 held
# open, the app started from another clone, a plug-in loaded from elsewhere), a shell in what it
# would remove whole or a file open there (named by what the program holds), a mount inside
# ~/Morvel (as the mount table shows it: the real ones are uninstall-mends-test.sh's) and the
# answer no; and a program with a file open in ~/Morvel-src, which is no Morvel and stops nothing.
set -euo pipefail
SCRIPT=$1
source "$(dirname "$0")/uninstall-fixture.sh"

# A home that holds no set-up (a wrong HOME, or a run after the uninstall ended): nothing goes,
# the clone neither, and it says that nothing is left.
fixture
run_home=$machine/other-home
mkdir -p "$run_home/.vst3"
run y
run_home=$home
[ "$code" -ne 0 ] && [ -d "$clone" ] && [ -d "$machine/other-home/.vst3" ] \
    && [ "$output" = "$machine/other-home holds no Morvel set-up (no record of one and none of Morvel's files): nothing is left to remove here (where another user ran the set-up, run the uninstall as that user, in their own login)" ] \
    || fail "a home without a set-up: exit $code, the clone $([ -d "$clone" ] && echo stays || echo went): $output"
untouched "a home without a set-up"

# A Morvel runs: a program with the installed VST2 open, the app started from another clone, a
# host with a plug-in loaded from elsewhere. Nothing is removed. A program with a file open in
# a folder whose name begins with Morvel's (~/Morvel-src) is no Morvel.
mkdir -p "$machine/elsewhere/build/Standalone"
hash sleep
cp "${BASH_CMDS[sleep]}" "$machine/elsewhere/build/Standalone/Morvel"
for libdl in /lib/*/libdl.so.2 /usr/lib/*/libdl.so.2 /lib64/libdl.so.2; do
    [ ! -e "$libdl" ] || { cp "$libdl" "$machine/elsewhere/Morvel.so"; break; }
done
# Fails CASE unless the uninstall refused, naming WHAT.
refused_running() { # CASE WHAT
    run y
    [ "$code" -ne 0 ] && [[ $output == *"Morvel is running"* && $output == *"$2"* ]] || fail "$1: exit $code, $output"
    untouched "$1"
}
fixture
hold sleep 60 3<"$home/.vst/Morvel.so"
refused_running "the installed VST2 open" "a program uses ~/.vst/Morvel.so"
fixture
hold "$machine/elsewhere/build/Standalone/Morvel" 60
refused_running "the app from another clone" "$machine/elsewhere/build/Standalone/Morvel"
fixture
hold env LD_PRELOAD="$machine/elsewhere/Morvel.so" sleep 60
# Once the loader has mapped it.
for ((i = 0; i < 200; i++)); do
    maps=$(<"/proc/${holders[0]}/maps") && [[ $maps == *elsewhere* ]] && break
    read -r -t 0.05 -u "$nap" || true
done
refused_running "a plug-in loaded from elsewhere" "$machine/elsewhere/Morvel.so"
fixture
mkdir -p "$home/Morvel-src/scripts"
: > "$home/Morvel-src/scripts/uninstall.sh"
hold sleep 60 3<"$home/Morvel-src/scripts/uninstall.sh"
# (Answered no: what refuses does so before the question, which lists ~/Morvel to go.)
run n
[[ $output == "This uninstall will:"$'\n'"  remove Morvel's files: "*" ~/Morvel"$'\n'*"Remove all this? [y/N] nothing was removed" ]] \
    && [[ $output != *Morvel-src* ]] && [ -d "$home/Morvel-src" ] || fail "a file open in ~/Morvel-src: exit $code, $output"

# A shell in ~/Morvel/presets, and a program with a file open there, named by what it holds.
fixture
hold bash -c 'cd "$1" && exec sleep 60' _ "$home/Morvel/presets"
run y
[ "$code" -ne 0 ] && [[ $output == *"a program is in ~/Morvel/presets (process ${holders[0]}, sleep): leave that folder"* ]] \
    || fail "a shell in ~/Morvel/presets: exit $code, $output"
untouched "a shell in ~/Morvel/presets"
fixture
hold sleep 60 3<"$home/Morvel/presets/mine.xml"
run y
[ "$code" -ne 0 ] && [[ $output == *"(a program uses ~/Morvel/presets/mine.xml: process ${holders[0]}, sleep): quit it"* ]] \
    || fail "a file open in ~/Morvel/presets: exit $code, $output"
untouched "a file open in ~/Morvel/presets"

# A share mounted in ~/Morvel (FUSE, as sshfs mounts one): named with the command that unmounts it.
fixture
rm "$root/proc/self"
mkdir -p "$root/proc/self" "$home/Morvel/library"
printf '%s\n999 1 0:99 / %s rw,nosuid - fuse.sshfs ann@host:/samples rw\n' "$(</proc/self/mountinfo)" "$home/Morvel/library" \
    > "$root/proc/self/mountinfo"
unmount="fusermount3 -u"
[ "$uid" -ne 0 ] || unmount=umount
run y
[ "$code" -ne 0 ] && has_line "$output" "  ~/Morvel: ~/Morvel/library is a mount point (fuse.sshfs); mend with: $unmount ~/Morvel/library" \
    || fail "a share mounted in ~/Morvel: exit $code, $output"
untouched "a share mounted in ~/Morvel"

# The answer is no.
fixture
run n
[ "$code" -ne 0 ] || fail "answered no: exit 0"
untouched "answered no"
exit $status
