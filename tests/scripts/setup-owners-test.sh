#!/usr/bin/env bash
# The set-up's scripts (setup.sh, test.sh, install-packages.sh) where ownership matters, on a
# stand-in machine (stand-in-machine.sh) with a real unprivileged user (setpriv) beside root;
# it needs root to make that user's files:
#   - root (as under sudo) on the user's clone: one line says whom to run it as, before
#     anything is installed, recorded or built; where an earlier run through sudo left root's
#     outputs in the clone, a second line names the way back;
#   - the user on a clone that holds root's outputs: the way back, and nothing done; on a clone
#     that holds another file of root's: the command that makes the clone the user's.
set -euo pipefail
if [ "$EUID" -ne 0 ]; then
    echo "skipped: making another user's files needs root"
    exit 77
fi
source_clone=$1
[[ $source_clone == /* ]] || source_clone=$PWD/$source_clone
here=${0%/*}
[ "$here" != "$0" ] || here=.
source "$here/stand-in-machine.sh"
trap 'rm -rf "$machine"' EXIT
chmod 755 "$machine"
user=4711
entry=$(exec getent passwd $user) && name=${entry%%:*} || name="user $user"
# The user and group as the command that makes the clone the user's names them.
owner="$name:"
[ "$name" != "user $user" ] || owner=$user:$user
sudo_lets_in
printf '%s\n' cmake > "$machine/installed"

# Each script's cases run on a fresh clone of the user's and an empty home of their own: made
# at once.
mkdir -p "$machine"/{clone,home}-{setup,test,install-packages}
for clone in "$machine"/clone-*; do
    (cd "$source_clone" && exec cp --parents scripts/{setup,test,install-packages,record,clone-owner,build,strict}.sh .gitignore "$clone/")
done
chown -R $user:$user "$machine"/clone-*
run() { # SCRIPT [USER]: the output; the exit code in $code
    local as=()
    [ -z "${2:-}" ] || as=(setpriv --reuid="$2" --regid="$2" --clear-groups)
    code=0
    output=$(cd / && exec "${as[@]}" env PATH="$bin" HOME="$home" "$bin/bash" "$clone/scripts/$1" 2>&1) || code=$?
}
# Fails CASE unless nothing was installed, recorded or built.
nothing_done() { # CASE
    local path home_empty=true
    for path in "$home"/* "$home"/.*; do
        [[ ${path##*/} == . || ${path##*/} == .. ]] || { [ ! -e "$path" ] && [ ! -L "$path" ]; } || home_empty=false
    done
    [ ! -s "$machine/log" ] && $home_empty && [ ! -e "$clone/build/build.ninja" ] \
        || fail "$1: something was done: $(cat "$machine/log") $(find "$home" "$clone/build" 2>/dev/null | tr '\n' ' ')"
}

for script in "setup.sh|the set-up|nothing was installed" "test.sh|the tests|nothing was installed or built" \
              "install-packages.sh|scripts/install-packages.sh|nothing was installed"; do
    IFS='|' read -r file what result <<<"$script"
    clone=$machine/clone-${file%.sh} home=$machine/home-${file%.sh}
    : > "$machine/log"
    echo 0 > "$machine/uid"
    run "$file"
    [ "$code" -ne 0 ] && [ "$output" = "This clone is $name's: run $what as $name, without sudo (it uses sudo itself where it must); $result" ] \
        || fail "root runs $file on the user's clone: exit $code, $output"
    nothing_done "root runs $file on the user's clone"

    # An earlier run through sudo left root's outputs (made here by root): root is told the way
    # back too.
    mkdir "$clone/build"
    : > "$clone/morvel-demo.wav"
    way_back="The clone holds root's build/ and morvel-demo.wav, from a set-up or tests run through sudo: to remove what that run added and keep this clone, run: sudo bash $clone/scripts/uninstall.sh"
    run "$file"
    [ "$code" -ne 0 ] && [ "${output##*$'\n'}" = "$way_back" ] || fail "root runs $file after a run through sudo: exit $code, $output"
    nothing_done "root runs $file after a run through sudo"

    # So is the user, whose build could not write over root's files.
    echo $user > "$machine/uid"
    chown $user:$user "$home"
    run "$file" $user
    [ "$code" -ne 0 ] && [ "$output" = "$way_back
then run this again; $result" ] || fail "the user runs $file after a run through sudo: exit $code, $output"
    nothing_done "the user runs $file after a run through sudo"

    # Another file of root's: the user is told how to make the clone theirs.
    chown -R $user:$user "$clone"
    : > "$clone/scripts/by-root"
    run "$file" $user
    [ "$code" -ne 0 ] \
        && [ "$output" = "The clone holds root's $clone/scripts/by-root: make the clone yours with: sudo chown -R $owner $clone; $result" ] \
        || fail "the user runs $file with a file of root's in the clone: exit $code, $output"
    nothing_done "the user runs $file with a file of root's in the clone"
done
exit $status
