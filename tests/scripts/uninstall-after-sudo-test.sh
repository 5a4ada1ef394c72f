#!/usr/bin/env bash
# uninstall.sh and what runs through sudo leave, on the stand-in machine (uninstall-fixture.sh),
# with a real unprivileged user (setpriv) beside root; it needs root to make root's files:
#   - a set-up that earlier scripts ran through sudo on the user's clone (root's build/ and
#     morvel-demo.wav in it, the set-up in root's home): the user is shown the way back, and
#     root, following it, removes that set-up and root's outputs and keeps the clone;
#   - a folder in ~/Morvel or in the clone that the user cannot remove (root's): nothing is
#     removed, and the uninstall names it with the command that mends it, after which it
#     finishes.
set -euo pipefail
SCRIPT=$1
source "$(dirname "$0")/uninstall-fixture.sh"
with_second_user

# A set-up that earlier scripts ran through sudo on the user's clone: root's build/ and
# morvel-demo.wav in the user's clone, the record and Morvel's files in root's home.
sudo_set_up() {
    fixture
    chown -R $user:$user "$clone"
    chown -R 0:0 "$clone/build" "$clone/morvel-demo.wav"
    chmod 755 "$machine" "$clone"
}
way_back="The clone holds root's build/ and morvel-demo.wav, from a set-up or tests run through sudo: to remove what that run added and keep this clone, run: sudo bash $clone/scripts/uninstall.sh"
# The user, whose home holds no set-up: shown the way back, nothing removed.
sudo_set_up
user_home=$machine/user-home
mkdir -p "$user_home"
chown $user:$user "$user_home"
run_home=$user_home
echo $user > "$machine/uid"
run y / $user
echo 0 > "$machine/uid"
run_home=$home
[ "$code" -ne 0 ] && [ "$(tail -n 1 <<<"$output")" = "$way_back" ] || fail "the user after a set-up through sudo: exit $code, $output"
untouched "the user after a set-up through sudo"
# The user, whose home holds a set-up of their own too: shown the way back, nothing removed.
sudo_set_up
cp -a "$home/." "$user_home/"
chown -R $user:$user "$user_home"
chown $user "$machine" "$machine/log"
run_home=$user_home
echo $user > "$machine/uid"
run y / $user
echo 0 > "$machine/uid"
run_home=$home
[ "$code" -ne 0 ] && grep -qxF "  $clone: $way_back" <<<"$output" || fail "the user with a set-up, after a set-up through sudo: exit $code, $output"
untouched "the user with a set-up, after a set-up through sudo"
# Root, following the way back: root's set-up and outputs go, the clone stays, the user's.
sudo_set_up
run y
[ "$code" -eq 0 ] && [ "$(cat "$machine/log")" = "$expected_log" ] && [ ! -e "$home/.vst/Morvel.so" ] \
    && [ ! -e "$home/.local/share/morvel" ] && [ ! -e "$clone/build" ] && [ ! -e "$clone/morvel-demo.wav" ] \
    && [ -e "$clone/CMakeLists.txt" ] && [ -d "$clone/.git" ] \
    && grep -qF "removed build/ and morvel-demo.wav from the clone $clone, which stays" <<<"$output" \
    || fail "root after a set-up through sudo: exit $code, $(cat "$machine/log"):
$output"

# Everything the user's from here on.
uid=$user
echo $uid > "$machine/uid"
as_user() { chown -R $user:$user "$machine" && chown -R 0:0 "$machine/origin.git"; }

# Files that the user cannot remove, as a run through sudo leaves them: a folder of root's in
# ~/Morvel, or in the clone's build/. Nothing is removed, each is named with the command that
# mends it; once that has run, the uninstall finishes.
owner=$(getent passwd $user | cut -d: -f1 || true)
spec=${owner:+$owner:}
spec=${spec:-$user:$user}
for case in "$home/Morvel|$home/Morvel" "$clone/build|$clone"; do
    place=${case%|*} item=${case#*|}
    fixture
    as_user
    mkdir "$place/by-root"
    touch "$place/by-root/file"
    chown -R 0:0 "$place/by-root"
    run y / $user
    [ "$code" -ne 0 ] && grep -qxF "  $item: it holds $place/by-root, which is root's; mend with: sudo chown -R $spec $item" <<<"$output" \
        && grep -qx "then run the uninstall again; nothing was removed" <<<"$output" \
        || fail "root's folder in $place: exit $code, $output"
    untouched "root's folder in $place"
    chown -R "$spec" "$item"
    run y / $user
    [ "$code" -eq 0 ] && [ ! -e "$home/Morvel" ] && [ ! -e "$clone" ] || fail "root's folder in $place, mended: exit $code, $output"
done

exit $status
