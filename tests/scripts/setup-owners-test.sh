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
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: making another user's files needs root"
    exit 77
fi
source_clone=$(realpath "$1")
source "$(dirname "$0")/stand-in-machine.sh"
trap 'rm -rf "$machine"' EXIT
chmod 755 "$machine"
user=4711
name=$(getent passwd $user | cut -d: -f1) || name="user $user"
clone=$machine/clone
sudo_lets_in
printf '%s\n' cmake > "$machine/installed"

fresh_clone() {
    rm -rf "$clone" "$machine/home"
    mkdir -p "$clone/scripts" "$machine/home"
    cp "$source_clone"/scripts/{setup,test,install-packages,record,clone-owner,build,strict}.sh "$clone/scripts/"
    cp "$source_clone/.gitignore" "$clone/"
    chown -R $user:$user "$clone"
    : > "$machine/log"
}
run() { # SCRIPT [USER]: the output; the exit code in $code
    local as=()
    [ -z "${2:-}" ] || as=(setpriv --reuid="$2" --regid="$2" --clear-groups)
    code=0
    output=$(cd / && "${as[@]}" env PATH="$bin" HOME="$machine/home" "$bin/bash" "$clone/scripts/$1" 2>&1) || code=$?
}
# Fails CASE unless nothing was installed, recorded or built.
nothing_done() { # CASE
    [ ! -s "$machine/log" ] && [ -z "$(ls -A "$machine/home")" ] && [ ! -e "$clone/build/build.ninja" ] \
        || fail "$1: something was done: $(cat "$machine/log") $(find "$machine/home" "$clone/build" 2>/dev/null | tr '\n' ' ')"
}

for script in "setup.sh|the set-up|nothing was installed" "test.sh|the tests|nothing was installed or built" \
              "install-packages.sh|scripts/install-packages.sh|nothing was installed"; do
    IFS='|' read -r file what result <<<"$script"
    fresh_clone
    echo 0 > "$machine/uid"
    run "$file"
    [ "$code" -ne 0 ] && [ "$output" = "This clone is $name's: run $what as $name, without sudo (it uses sudo itself where it must); $result" ] \
        || fail "root runs $file on the user's clone: exit $code, $output"
    nothing_done "root runs $file on the user's clone"

    # An earlier run through sudo left root's outputs: root is told the way back too.
    mkdir "$clone/build"
    touch "$clone/morvel-demo.wav"
    chown 0:0 "$clone/build" "$clone/morvel-demo.wav"
    way_back="The clone holds root's build/ and morvel-demo.wav, from a set-up or tests run through sudo: to remove what that run added and keep this clone, run: sudo bash $clone/scripts/uninstall.sh"
    run "$file"
    [ "$code" -ne 0 ] && [ "$(tail -n 1 <<<"$output")" = "$way_back" ] || fail "root runs $file after a run through sudo: exit $code, $output"
    nothing_done "root runs $file after a run through sudo"

    # So is the user, whose build could not write over root's files.
    echo $user > "$machine/uid"
    chown $user:$user "$machine/home"
    run "$file" $user
    [ "$code" -ne 0 ] && [ "$output" = "$way_back
then run this again; $result" ] || fail "the user runs $file after a run through sudo: exit $code, $output"
    nothing_done "the user runs $file after a run through sudo"

    # Another file of root's: the user is told how to make the clone theirs.
    chown -R $user:$user "$clone"
    touch "$clone/scripts/by-root"
    run "$file" $user
    [ "$code" -ne 0 ] \
        && [ "$output" = "The clone holds root's $clone/scripts/by-root: make the clone yours with: sudo chown -R ${name#user }:$([ "$name" = "user $user" ] && echo $user) $clone; $result" ] \
        || fail "the user runs $file with a file of root's in the clone: exit $code, $output"
    nothing_done "the user runs $file with a file of root's in the clone"
done
exit $status
