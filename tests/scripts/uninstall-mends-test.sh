#!/usr/bin/env bash
# uninstall.sh where rm would fail or reach beyond what it names, on the stand-in machine
# (uninstall-fixture.sh), with real mounts (in a mount namespace of the test's own), immutable
# files and a real unprivileged user (setpriv) beside root; it needs root. For each, nothing is
# removed, the files on a mounted disk stay, and the uninstall names the cause with the command
# that mends it; the test follows that command, and a second run finishes:
#   - the user: a read-only folder of their own in ~/Morvel (chmod), a folder of root's there
#     and root's file in root's sticky folder there (chown), ~/.vst root's (chown and chmod of
#     that folder alone), a disk mounted in ~/Morvel (umount through sudo);
#   - root: an immutable file (chattr), a read-only mount (remount), a disk mounted in ~/Morvel
#     (umount), also one mounted while the question waits; a read-only folder, and another
#     user's file in their sticky folder, stop root nothing.
# WHO (user or root) runs only that one's cases, as ctest does, so that each half keeps well
# within its limit on a loaded machine.
set -euo pipefail
SCRIPT=$1
only=${2:-}
if [ "$(id -u)" -eq 0 ] && [ -z "${MORVEL_TEST_OWN_MOUNTS:-}" ]; then
    unshare --mount --propagation private true 2>/dev/null || { echo "skipped: this machine gives no mount namespace"; exit 77; }
    exec env MORVEL_TEST_OWN_MOUNTS=1 unshare --mount --propagation private bash "$0" "$@"
fi
source "$(dirname "$0")/uninstall-fixture.sh"
with_second_user
spec=$(getent passwd $user | cut -d: -f1 || true)
spec=${spec:+$spec:}
spec=${spec:-$user:$user}

# A disk mounted at ~/Morvel/library, a folder of the home's owner: the files on it are not Morvel's.
mount_disk() {
    mkdir -p "$machine/disk" "$home/Morvel/library"
    chown --reference="$home/Morvel" "$home/Morvel/library"
    echo sound > "$machine/disk/sample.wav"
    mount --bind "$machine/disk" "$home/Morvel/library"
}
# The type of the file system mounted at PATH, as the mount table gives it.
mount_type() { # PATH
    awk -v m="$1" '$5 == m { for (i = 7; $i != "-"; i++) ; print $(i + 1) }' /proc/self/mountinfo
}
# WHO|SETUP (run as root, after the fixture is the user's where WHO is the user)|WHAT IS NAMED, up to the mend
mend_cases=(
    "user|mkdir \"\$home/Morvel/presets/mine\" && chown $user \"\$home/Morvel/presets/mine\" && chmod a-w \"\$home/Morvel/presets/mine\"|~/Morvel: it holds ~/Morvel/presets/mine, a folder of yours that you may not change; mend with: chmod -R u+rwX ~/Morvel"
    "user|mkdir \"\$home/Morvel/by-root\" && touch \"\$home/Morvel/by-root/file\" && chown -R 0:0 \"\$home/Morvel/by-root\"|~/Morvel: it holds ~/Morvel/by-root, which is not yours; mend with: sudo chown -R $spec ~/Morvel"
    "user|mkdir -m 1777 \"\$home/Morvel/shared\" && chown 0:0 \"\$home/Morvel/shared\" && touch \"\$home/Morvel/shared/x\"|~/Morvel: it holds ~/Morvel/shared/x, which is not yours; mend with: sudo chown -R $spec ~/Morvel"
    "user|chown 0:0 \"\$home/.vst\" && chmod 555 \"\$home/.vst\"|~/.vst/Morvel.so: its folder ~/.vst is root's; mend with: sudo chown $spec ~/.vst && chmod u+rwx ~/.vst"
    "user|mount_disk|~/Morvel: ~/Morvel/library is a mount point (ext4); mend with: sudo umount ~/Morvel/library"
    "root|touch \"\$home/Morvel/presets/locked.xml\" && chattr +i \"\$home/Morvel/presets/locked.xml\"|~/Morvel: ~/Morvel/presets/locked.xml is immutable or append-only; mend with: chattr -ia ~/Morvel/presets/locked.xml"
    "root|mount --bind \"\$home/.lv2\" \"\$home/.lv2\" && mount -o remount,ro,bind \"\$home/.lv2\"|~/.lv2/Morvel.lv2: it lies on the read-only mount ~/.lv2; mend with: mount -o remount,rw ~/.lv2"
    "root|mount_disk|~/Morvel: ~/Morvel/library is a mount point (ext4); mend with: umount ~/Morvel/library"
    "root|mkdir \"\$home/Morvel/presets/mine\" && chmod a-w \"\$home/Morvel/presets/mine\"|"
    "root|mkdir -m 1777 \"\$home/Morvel/shared\" && chown $user \"\$home/Morvel/shared\" && touch \"\$home/Morvel/shared/x\" && chown $user \"\$home/Morvel/shared/x\"|"
)
for case in "${mend_cases[@]}"; do
    IFS='|' read -r who setup named <<<"$case"
    [ -z "$only" ] || [ "$who" = "$only" ] || continue
    [ ! -d "$home" ] || chattr -R -f -ia "$home" 2>/dev/null || true
    as= uid=0
    [ "$who" = root ] || as=$user uid=$user
    echo $uid > "$machine/uid"
    fixture
    if [ "$who" = user ]; then
        chown -R $user:$user "$home" "$root" "$clone"
        chown $user:$user "$machine" "$machine"/{log,installed,auto,unneeded,purges-also,de-locale,conffiles}
    fi
    eval "$setup"
    named=${named//(ext4)/($(mount_type "$home/Morvel/library"))}
    if [ -n "$named" ]; then
        run y / $as
        [ "$code" -ne 0 ] && grep -qxF "  $named" <<<"$output" || fail "$who, $setup: exit $code, $output"
        untouched "$who, $setup"
        [ ! -e "$machine/disk" ] || [ "$(cat "$machine/disk/sample.wav")" = sound ] || fail "$who, $setup: the disk's file went"
        follow "$named" $as
        : > "$machine/log"
    fi
    run y / $as
    [ "$code" -eq 0 ] && [ "$(cat "$machine/log")" = "$expected_log" ] && [ ! -e "$home/.vst/Morvel.so" ] \
        && { [ ! -e "$machine/disk" ] || [ "$(cat "$machine/disk/sample.wav")" = sound ]; } \
        || fail "$who, $setup, ${named:+mended, }run again: exit $code, $(cat "$machine/log")
$output"
done

# A disk mounted in ~/Morvel while the question waits (root): found when asked again, before
# anything changes.
[ -z "$only" ] || [ "$only" = root ] || exit $status
uid=0
echo 0 > "$machine/uid"
fixture
code=0
output=$(cd / && { for _ in $(seq 600); do grep -q "Remove all this?" "$machine/said" 2>/dev/null && break; sleep 0.05; done
                   mount_disk; echo y; } \
         | env PATH="$bin" HOME="$home" MORVEL_UNINSTALL_ROOT="$root" "$bin/bash" "$clone/scripts/uninstall.sh" 2>&1 \
         | tee "$machine/said") || code=$?
[ "$code" -ne 0 ] && grep -qxF "  ~/Morvel: ~/Morvel/library is a mount point ($(mount_type "$home/Morvel/library")); mend with: umount ~/Morvel/library" <<<"$output" \
    && [ "$(cat "$machine/disk/sample.wav")" = sound ] || fail "a disk mounted while the question waits: exit $code, $output"
untouched "a disk mounted while the question waits"
exit $status
