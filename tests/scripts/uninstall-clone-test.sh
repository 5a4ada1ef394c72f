#!/usr/bin/env bash
# uninstall.sh and the clone it lies in, on a stand-in machine (uninstall-fixture.sh): the clone
# stays as the user made it, byte for byte, whatever it holds (build/ and morvel-demo.wav, a
# commit that only the reflog holds, a .gitignore line of the user's and the notes it hides, a
# file that differs from a tracked one only in case, a graft), while everything else goes; its
# last lines give its room and the command that removes it. A clone that lies in ~/Morvel keeps
# ~/Morvel, and says so. Links in the clone to the home, to a folder the set-up installs into or
# to / are no part of it: what is Morvel's there goes, whether the clone lies beside the home or
# in it. What lies in the clone by the file system stays: ~/.vst3 a link into the clone's build/,
# or into the scratch folder that build/ links to. git is not on the stand-in's PATH: the
# uninstall asks it nothing.
set -euo pipefail
SCRIPT=$1
source "$(dirname "$0")/uninstall-fixture.sh"

clone_cases=(
    "clean|:"
    "a commit that only the reflog holds|touch x && git add x && git commit -qm x && git reset -q --hard origin/main"
    "a .gitignore line of the user's, pushed to a fork|echo /my-notes/ >> .gitignore && git commit -qam notes && $push_to_fork && mkdir my-notes && echo idea > my-notes/ideas.txt"
    "a file that differs from a tracked one only in case|git config core.ignorecase true && echo mine > cmakelists.txt"
    "a graft|touch x && git add x && git commit -qm x && git reset -q --hard origin/main && echo \"\$(git rev-parse HEAD@{1})\" > .git/info/grafts"
)
for case in "${clone_cases[@]}"; do
    fixture
    (cd "$clone" && git() { git_as_fixture "$@"; } && eval "${case#*|}") >/dev/null 2>&1 || fail "${case%%|*}: could not be set up"
    before=$(listing)
    run y
    [ "$code" -eq 0 ] && [ "$(cat "$machine/log")" = "$expected_log" ] && [ ! -e "$home/.vst/Morvel.so" ] && [ ! -e "$home/Morvel" ] \
        && [ "$(listing)" = "$before" ] && grep -qxF "To remove it too: rm -rf $clone" <<<"$output" \
        || fail "the clone with ${case%%|*}: exit $code, $(cat "$machine/log"), the clone $([ "$(listing)" = "$before" ] && echo "is as before" || echo changed):
$output"
done

# A clone in ~/Morvel: ~/Morvel stays with it, named before the question and at the end; the rest
# goes.
fixture
mv "$clone" "$home/Morvel/morvel"
clone=$home/Morvel/morvel
before=$(listing)
run y
[ "$code" -eq 0 ] && [ "$(listing)" = "$before" ] && [ -e "$home/Morvel/presets/mine.xml" ] && [ ! -e "$home/.vst/Morvel.so" ] \
    && grep -qxF "  (~/Morvel stays: your clone lies in it)" <<<"${output%%Remove all this?*}" && grep -qF "~/Morvel stays: your clone lies in it" <<<"${output#*Remove all this?}" \
    && grep -qxF "To remove it too: rm -rf ~/Morvel/morvel" <<<"$output" \
    || fail "a clone in ~/Morvel: exit $code
$output"
clone=$machine/clone

# Links in the clone that lead to the home, to a folder the set-up installs into (~/.vst3) or to
# /: no part of the clone, wherever it lies (beside the home, or in it as ~/morvel). Morvel's files
# go, the links stay, and the last lines say that Morvel is removed.
for where in beside home; do
    for link in "home-link|$home" "plugins|$home/.vst3" "machine|/"; do
        fixture
        [ $where = beside ] || { mv "$clone" "$home/morvel"; clone=$home/morvel; }
        ln -s "${link#*|}" "$clone/${link%%|*}"
        before=$(listing)
        run y
        [ "$code" -eq 0 ] && [ "$(<"$machine/log")" = "$expected_log" ] && [ ! -e "$home/.vst3/Morvel.vst3" ] && [ ! -e "$home/Morvel" ] \
            && [ -L "$clone/${link%%|*}" ] && [ "$(listing)" = "$before" ] && [[ $output != *"lie"*" in your clone"* ]] \
            && grep -qx "Morvel is removed. A host that had found it reports it missing until its next plug-in scan." <<<"$output" \
            || fail "a link in the clone ($where the home) to ${link#*|}: exit $code, $(<"$machine/log")
$output"
    done
done

# What truly lies in the clone stays: the clone ~/morvel, and ~/.vst3 a link to its build/plugins,
# where the plug-in lies; the clone beside the home, its build/ a link to a scratch folder, and
# ~/.vst3 a link into that. The clone stays byte for byte, and the end says where the plug-in is.
in_clone() { # BUILD
    mkdir -p "$1/plugins"
    mv "$home/.vst3/Morvel.vst3" "$1/plugins/"
    rmdir "$home/.vst3"
    ln -s "$1/plugins" "$home/.vst3"
}
for case in "home|mv \"\$clone\" \"\$home/morvel\" && clone=\$home/morvel && in_clone \"\$clone/build\"" \
            "scratch|mkdir \"\$machine/scratch\" && mv \"\$clone/build\" \"\$machine/scratch/\" && ln -s \"\$machine/scratch/build\" \"\$clone/build\" && in_clone \"\$machine/scratch/build\""; do
    fixture
    eval "${case#*|}"
    before=$(listing)
    built=$(cd "$clone/build/" && find . -printf '%p %y %s\n' | sort)
    run y
    [ "$code" -eq 0 ] && [ "$(listing)" = "$before" ] && [ "$(cd "$clone/build/" && find . -printf '%p %y %s\n' | sort)" = "$built" ] \
        && [ -e "$home/.vst3/Morvel.vst3" ] && [ ! -e "$home/.vst/Morvel.so" ] && grep -qxF "~/.vst3/Morvel.vst3 stays: it lies in your clone" <<<"$output" \
        && grep -qxF "Morvel's plug-in ~/.vst3/Morvel.vst3 stays where hosts look, as it lies in your clone." <<<"$output" \
        || fail "the plug-in in the clone's build/ (${case%%|*}): exit $code, $(<"$machine/log")
$output"
    clone=$machine/clone
done
exit $status
