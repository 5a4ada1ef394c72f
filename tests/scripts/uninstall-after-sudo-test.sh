#!/usr/bin/env bash
# uninstall.sh and what runs through sudo leave, on the stand-in machine (uninstall-fixture.sh),
# with a real unprivileged user (setpriv) beside root; it needs root to make root's files:
#   - a set-up that earlier scripts ran through sudo on the user's clone (root's build/ and
#     morvel-demo.wav in it, the set-up in root's home): the user is shown the way back (after
#     their own set-up goes, where they have one), and root, following it, removes that set-up
#     and root's outputs and keeps the clone; a build/ that the user made in place of root's
#     while the question waited stays.
set -euo pipefail
SCRIPT=$1
source "$(dirname "$0")/uninstall-fixture.sh"
with_second_user

# A set-up that earlier scripts ran through sudo on the user's clone: root's build/ and
# morvel-demo.wav in the user's clone, the record and Morvel's files in root's home. (The
# template's clone is made so once, which each fixture copies.)
template_clone=$machine/template/clone
chown -R $user:$user "$template_clone"
chown -R 0:0 "$template_clone/build" "$template_clone/morvel-demo.wav"
chmod 755 "$machine" "$template_clone"
sudo_set_up() { fixture; }
way_back="The clone holds root's build/ and morvel-demo.wav, from a set-up or tests run through sudo: to remove what that run added and keep this clone, run: sudo bash $clone/scripts/uninstall.sh"
# The user, whose home holds no set-up: shown the way back, nothing removed.
sudo_set_up
user_home=$machine/user-home
install -d -o $user -g $user "$user_home"
run_home=$user_home
echo $user > "$machine/uid"
run y / $user
echo 0 > "$machine/uid"
run_home=$home
[ "$code" -ne 0 ] && [ "${output##*$'\n'}" = "$way_back" ] || fail "the user after a set-up through sudo: exit $code, $output"
untouched "the user after a set-up through sudo"
# The user, whose home holds a set-up of their own too: that goes; root's outputs stay, and the
# way back is named before the command that removes the clone.
sudo_set_up
cp -a "$home/." "$user_home/"
chown -R $user:$user "$user_home" "$root"
chown $user "$machine" "$machine"/{log,installed,auto,de-locale}
run_home=$user_home
echo $user > "$machine/uid"
before=$(<"$machine/template/clone.listing")
run y / $user
echo 0 > "$machine/uid"
run_home=$home
mapfile -t lines <<<"$output"
[ "$code" -eq 0 ] && [ "$(<"$machine/log")" = "$expected_log" ] && [ ! -e "$user_home/.vst/Morvel.so" ] && [ "$(listing)" = "$before" ] \
    && [ ${#lines[@]} -ge 3 ] && [ "${lines[-3]}" = "$way_back" ] && [ "${lines[-1]}" = "To remove it too, after that: rm -rf $clone" ] \
    || fail "the user with a set-up, after a set-up through sudo: exit $code, $(cat "$machine/log")
$output"
# Root, following the way back: root's set-up and outputs go, the clone stays, the user's.
sudo_set_up
run y
[ "$code" -eq 0 ] && [ "$(<"$machine/log")" = "$expected_log" ] && [ ! -e "$home/.vst/Morvel.so" ] \
    && [ ! -e "$home/.local/share/morvel" ] && [ ! -e "$clone/build" ] && [ ! -e "$clone/morvel-demo.wav" ] \
    && [ -e "$clone/CMakeLists.txt" ] && [ -d "$clone/.git" ] \
    && has_line "${output#*Done:}" "  remove build/ and morvel-demo.wav from the clone $clone (it stays: it is $name's)" \
    || fail "root after a set-up through sudo: exit $code, $(cat "$machine/log"):
$output"
# Root, as the user replaces root's build/ with a build/ of their own while the question waits:
# the user's stays, read again after the answer.
sudo_set_up
start_run
rm -rf "$clone/build"
mkdir "$clone/build"
: > "$clone/build/mine"
chown -R $user:$user "$clone/build"
answer y
[ "$code" -eq 0 ] && [ -e "$clone/build/mine" ] && [ ! -e "$clone/morvel-demo.wav" ] \
    && has_line "${output#*Done:}" "  remove morvel-demo.wav from the clone $clone (it stays: it is $name's)" \
    || fail "root, the user's build/ made while the question waits: exit $code, $output"
exit $status
