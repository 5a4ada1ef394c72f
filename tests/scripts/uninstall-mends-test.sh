#!/usr/bin/env bash
# uninstall.sh where rm would fail or reach beyond what it names, on the stand-in machine
# (uninstall-fixture.sh), with real mounts (in a mount namespace of the test's own), immutable
# files and a real unprivileged user (setpriv) beside root; it needs root. For each, nothing is
# removed, the files on a mounted disk stay, and the uninstall names the cause with the command
# that mends it; the test follows that command, and a second run finishes:
#   - the user: a folder of their own in ~/Morvel that is read-only (chmod), or that they may not
#     open (modes 000, 300 and 644), a folder of root's there that they may not open, or root's
#     file in root's sticky folder there (chown, and chmod where they cannot see in), ~/.vst
#     root's (chown and chmod of that folder alone); root's disks mounted nested at mount points
#     that root made (every cause in the first refusal: the umounts, then chown);
#   - root: an immutable file (chattr), a read-only mount (remount); a read-only folder, one of
#     mode 000, and another user's file in their sticky folder stop root nothing;
#   - both: a disk mounted in ~/Morvel, a file mounted on one that it removes, a disk mounted in
#     a disk mounted in ~/Morvel (unmounted in the reverse order), a mount whose path holds a tab
#     and a newline (umount); a disk mounted in ~/Morvel while apt purges, which is too late to
#     reach it; root, a disk mounted while the question waits, found when asked again, one
#     mounted while the last check looks at the files, found all the same, and one mounted as
#     rm begins, named after rm stops at it.
# The cases are about places in the home: the record lacks the machine's part (bare_record), but
# where apt purges. WHO (user or root) runs only that one's cases, and PART (1 or 2) every other
# one of those (the cases after the table with the first), as ctest does, so that the four parts
# run apart.
set -euo pipefail
SCRIPT=$1
only=${2:-} part=${3:-}
tests=${0%/*}
[[ $0 == */* ]] || tests=.
source "$tests/mounts-fixture.sh"
bare_cases=true
# The user as the mends name them: NAME: where getent knows them (with_second_user asked it),
# else UID:GID.
spec=$name:
[ "$name" != "user $user" ] || spec=$user:$user

# A folder of the user's in ~/Morvel/presets, with a folder and a file in it, of MODE.
closed_folder() { # MODE
    mkdir -p "$home/Morvel/presets/closed/deeper" && : > "$home/Morvel/presets/closed/deeper/x"
    chown -R $user:$user "$home/Morvel/presets/closed" && chmod "$1" "$home/Morvel/presets/closed/deeper" "$home/Morvel/presets/closed"
}
# A disk mounted in a disk mounted at ~/Morvel/library.
nested_disks() {
    mount_disk
    mkdir -p "$machine/disk2" "$home/Morvel/library/sub"
    echo deep > "$machine/disk2/deep.wav"
    mount --bind "$machine/disk2" "$home/Morvel/library/sub"
}
# Root's disks, nested, at mount points that root made in ~/Morvel: one round of mends is enough,
# though the folder below the mount is hidden while it is mounted.
roots_nested_disks() {
    mkdir -p "$machine/disk" "$machine/disk2" "$home/Morvel/lib"
    echo sound > "$machine/disk/sample.wav"
    echo deep > "$machine/disk2/deep.wav"
    mount --bind "$machine/disk" "$home/Morvel/lib"
    mkdir "$home/Morvel/lib/sub"
    mount --bind "$machine/disk2" "$home/Morvel/lib/sub"
}
# A disk mounted in ~/Morvel while apt purges: root mounts it once the stand-in dpkg says so. Both
# wait by read's timeout on the fixture's fifo, which the test holds open and nothing writes to,
# not by sleep: a program each time.
mount_while_purging() {
    full_record
    printf ': > %q\nexec {nap}< %q\nfor ((i = 0; i < 1200; i++)); do [ -e %q ] && exit 0; read -r -t 0.05 -u $nap _ || true; done\n' \
        "$machine/purging" "$machine/nap" "$machine/mounted" > "$machine/while-purging"
    (for ((i = 0; i < 2400; i++)); do [ -e "$machine/purging" ] && { mount_disk; : > "$machine/mounted"; exit; }; read -r -t 0.05 -u "$nap" _ || true; done) &
    holders+=($!)
}
weird=$'new\tline\nhere'
shown_weird="~/\$'Morvel/new\\tline\\nhere'"
cases=(
    "user|mkdir -m 555 \"\$home/Morvel/presets/mine\" && chown $user \"\$home/Morvel/presets/mine\"|~/Morvel: it holds ~/Morvel/presets/mine, a folder of yours that you may not change; mend with: chmod -R u+rwX ~/Morvel"
    "user|closed_folder 000|~/Morvel: it holds ~/Morvel/presets/closed, a folder of yours that you may not open; mend with: chmod -R u+rwX ~/Morvel"
    "user|closed_folder 300|~/Morvel: it holds ~/Morvel/presets/closed, a folder of yours that you may not open; mend with: chmod -R u+rwX ~/Morvel"
    "user|closed_folder 644|~/Morvel: it holds ~/Morvel/presets/closed, a folder of yours that you may not open; mend with: chmod -R u+rwX ~/Morvel"
    "user|mkdir -m 700 \"\$home/Morvel/by-root\" && mkdir -m 000 \"\$home/Morvel/by-root/inner\"|~/Morvel: it holds ~/Morvel/by-root, which is not yours; mend with: sudo chown -R $spec ~/Morvel && chmod -R u+rwX ~/Morvel"
    "user|mkdir -m 1777 \"\$home/Morvel/shared\" && : > \"\$home/Morvel/shared/x\"|~/Morvel: it holds ~/Morvel/shared/x, which is not yours; mend with: sudo chown -R $spec ~/Morvel"
    "user|chown 0:0 \"\$home/.vst\" && chmod 555 \"\$home/.vst\"|~/.vst/Morvel.so: its folder ~/.vst is root's; mend with: sudo chown $spec ~/.vst && chmod u+rwx ~/.vst"
    "user|roots_nested_disks|~/Morvel: ~/Morvel/lib/sub is a mount point (disk); ~/Morvel/lib is a mount point (disk); it holds ~/Morvel/lib, which is not yours; mend with: sudo umount ~/Morvel/lib/sub && sudo umount ~/Morvel/lib && sudo chown -R $spec ~/Morvel|[ \"\$(<\"\$machine/disk2/deep.wav\")\" = deep ]"
    "root|: > \"\$home/Morvel/presets/locked.xml\" && chattr +i \"\$home/Morvel/presets/locked.xml\"|~/Morvel: ~/Morvel/presets/locked.xml is immutable or append-only; mend with: chattr -ia ~/Morvel/presets/locked.xml"
    "root|mount --bind \"\$home/.lv2\" \"\$home/.lv2\" && mount -o remount,ro,bind \"\$home/.lv2\"|~/.lv2/Morvel.lv2: it lies on the read-only mount ~/.lv2; mend with: mount -o remount,rw ~/.lv2"
    "root|mkdir -m 555 \"\$home/Morvel/presets/mine\"|"
    "root|closed_folder 000|"
    "root|mkdir -m 1777 \"\$home/Morvel/shared\" && : > \"\$home/Morvel/shared/x\" && chown $user \"\$home/Morvel/shared\" \"\$home/Morvel/shared/x\"|"
)
for who in user root; do
    sudo_=sudo\ 
    [ $who = user ] || sudo_=
    cases+=(
        "$who|mount_disk|~/Morvel: ~/Morvel/library is a mount point (disk); mend with: ${sudo_}umount ~/Morvel/library"
        "$who|echo theirs > \"\$machine/disk-file\" && mount --bind \"\$machine/disk-file\" \"\$home/.vst/Morvel.so\"|~/.vst/Morvel.so: ~/.vst/Morvel.so is a mount point (disk); mend with: ${sudo_}umount ~/.vst/Morvel.so|[ \"\$(<\"\$machine/disk-file\")\" = theirs ]"
        "$who|nested_disks|~/Morvel: ~/Morvel/library/sub is a mount point (disk); ~/Morvel/library is a mount point (disk); mend with: ${sudo_}umount ~/Morvel/library/sub && ${sudo_}umount ~/Morvel/library|[ \"\$(<\"\$machine/disk2/deep.wav\")\" = deep ]"
        "$who|mount_disk \"\$home/Morvel/\$weird\"|~/Morvel: $shown_weird is a mount point (disk); mend with: ${sudo_}umount $shown_weird"
        "$who|mount_while_purging||[ -e \"\$machine/mounted\" ]"
    )
done
n=0
for case in "${cases[@]}"; do
    [ -z "$only" ] || [ "${case%%|*}" = "$only" ] || continue
    n=$((n + 1))
    [ -z "$part" ] || [ $(((n - 1) % 2 + 1)) = "$part" ] || continue
    user_case "$case"
done

# A disk mounted in ~/Morvel while the question waits (root): found when asked again, before
# anything changes. (The last case was root's, so the fixture is root's.)
[ -z "$only" ] || [ "$only" = root ] || exit $status
[ -z "$part" ] || [ "$part" = 1 ] || exit $status
uid=0
echo 0 > "$machine/uid"
fixture
bare_record
code=0
: > "$machine/said"
{ await "Remove all this?" || true; mount_disk; echo y; } \
    | env -C / PATH="$bin" HOME="$home" MORVEL_SYSTEM_ROOT="$root" "$bin/bash" "$clone/scripts/uninstall.sh" > "$machine/said" 2>&1 || code=$?
output=$(<"$machine/said")
disk_type
[ "$code" -ne 0 ] && has_line "$output" "  ~/Morvel: ~/Morvel/library is a mount point ($disk_type); mend with: umount ~/Morvel/library" \
    && [ "$(<"$machine/disk/sample.wav")" = sound ] || fail "a disk mounted while the question waits: exit $code, $output"
untouched "a disk mounted while the question waits"

# A disk mounted while the last check looks at the files (at its second reading of their
# attributes, the first being before the question): the mount table, read last, names it.
# One mounted (a disk of another file system) as rm begins: rm stops at it, and the uninstall names
# it with its umount; what is on it stays, and once it is unmounted a second run finishes.
# (The tools' paths from the shell's table, not a substitution each.)
hash mount lsattr rm
stand_in lsattr "[ ! -e \"\$m/mount-at-lsattr\" ] || { echo x >> \"\$m/lsattr-calls\"; mapfile -t calls < \"\$m/lsattr-calls\"; [ \${#calls[@]} -ne 2 ] || ${BASH_CMDS[mount]} --bind \"\$m/disk\" \"\$(< \"\$m/mount-at-lsattr\")\"; }
exec ${BASH_CMDS[lsattr]} \"\$@\""
stand_in rm "[ ! -e \"\$m/mount-at-rm\" ] || [[ \" \$* \" != *' --one-file-system '* ]] || { ${BASH_CMDS[mount]} -t tmpfs disk \"\$(< \"\$m/mount-at-rm\")\"; echo sound > \"\$(< \"\$m/mount-at-rm\")/sample.wav\"; ${BASH_CMDS[rm]} -f \"\$m/mount-at-rm\"; }
exec ${BASH_CMDS[rm]} \"\$@\""
fixture
bare_record
mkdir -p "$machine/disk" "$home/Morvel/library"
echo sound > "$machine/disk/sample.wav"
echo "$home/Morvel/library" > "$machine/mount-at-lsattr"
run y
rm -f "$machine/mount-at-lsattr" "$machine/lsattr-calls"
disk_type
[ "$code" -ne 0 ] && has_line "${output#*Remove all this?}" "  ~/Morvel: ~/Morvel/library is a mount point ($disk_type); mend with: umount ~/Morvel/library" \
    && [ "$(<"$machine/disk/sample.wav")" = sound ] || fail "a disk mounted during the last check: exit $code, $output"
untouched "a disk mounted during the last check"
fixture
bare_record
mkdir -p "$home/Morvel/library"
echo "$home/Morvel/library" > "$machine/mount-at-rm"
run y
[ "$code" -ne 0 ] && has_line "$output" "  ~/Morvel: ~/Morvel/library is a mount point (tmpfs); mend with: umount ~/Morvel/library" \
    && has_line "$output" "Failed during: remove Morvel's files: ~/.vst3/Morvel.vst3 ~/.vst/Morvel.so ~/.lv2/Morvel.lv2 ~/.local/bin/morvel ~/.local/share/applications/morvel.desktop ~/.local/share/icons/hicolor/256x256/apps/morvel.png ~/.config/Morvel.settings ~/Morvel (exit 1)" \
    && [[ $output == *"Left to do: remove Morvel's files: ~/Morvel; remove the caches"* ]] \
    && [ "$(<"$home/Morvel/library/sample.wav")" = sound ] && ! changed_machine \
    || fail "a disk mounted as rm begins: exit $code, $output"
follow "~/Morvel: ~/Morvel/library is a mount point (tmpfs)"
: > "$machine/log"
run y
[ "$code" -eq 0 ] && [ ! -s "$machine/log" ] && [ ! -e "$home/Morvel" ] \
    || fail "the run after a disk mounted as rm began: exit $code, $(<"$machine/log")
$output"
exit $status
