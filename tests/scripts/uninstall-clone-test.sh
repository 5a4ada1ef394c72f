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
# uninstall asks it nothing. The record lacks the machine's part (bare_record): the clone is the
# matter here, and the packages stay apart from it.
set -euo pipefail
SCRIPT=$1
source "$(dirname "$0")/uninstall-fixture.sh"

# The clone's files, folders and links with their modes, sizes, targets and sums (as listing
# gives them, in find's order, which holds while the tree does), and those in FOLDER... too,
# into VAR: two programs, where listing starts four. Fails where find does.
snapshot() { # VAR [FOLDER...]
    local -n _snapshot=$1
    _snapshot=$(exec find "$clone" "${@:2}" -printf '%p %y %m %s %l\n' \( -type f -exec md5sum {} + \)) || return
}
# The fixture's git, without the maintenance that each commit and fetch would start (it changes
# nothing in so small a clone).
git() { git_as_fixture -c maintenance.auto=false "$@"; }

clone_cases=(
    "clean|:"
    "a commit that only the reflog holds|touch x && git add x && git commit -qm x && git reset -q --hard origin/main"
    "a .gitignore line of the user's, pushed to a fork|echo /my-notes/ >> .gitignore && git commit -qam notes && $push_to_fork && mkdir my-notes && echo idea > my-notes/ideas.txt"
    "a file that differs from a tracked one only in case|git config core.ignorecase true && echo mine > cmakelists.txt"
    "a graft|touch x && git add x && git commit -qm x && git reset -q --hard origin/main && echo \"\$(git rev-parse HEAD@{1})\" > .git/info/grafts"
)
for case in "${clone_cases[@]}"; do
    fixture && bare_record
    { cd "$clone" && eval "${case#*|}"; } >/dev/null 2>&1 || fail "${case%%|*}: could not be set up"
    cd /
    snapshot before
    run y
    snapshot after || after="(it cannot be listed)"
    [ "$code" -eq 0 ] && [ ! -s "$machine/log" ] && [ ! -e "$home/.vst/Morvel.so" ] && [ ! -e "$home/Morvel" ] \
        && [ "$after" = "$before" ] && has_line "$output" "To remove it too: rm -rf $clone" \
        || fail "the clone with ${case%%|*}: exit $code, $(<"$machine/log"), the clone $([ "$after" = "$before" ] && echo "is as before" || echo changed):
$output"
done

# A clone in ~/Morvel: ~/Morvel stays with it, named before the question and at the end; the rest
# goes.
fixture && bare_record
mv "$clone" "$home/Morvel/morvel"
clone=$home/Morvel/morvel
snapshot before
run y
snapshot after || after="(it cannot be listed)"
[ "$code" -eq 0 ] && [ "$after" = "$before" ] && [ -e "$home/Morvel/presets/mine.xml" ] && [ ! -e "$home/.vst/Morvel.so" ] \
    && has_line "${output%%Remove all this?*}" "  (~/Morvel stays: your clone lies in it)" \
    && [[ ${output#*Remove all this?} == *"~/Morvel stays: your clone lies in it"* ]] \
    && has_line "$output" "To remove it too: rm -rf ~/Morvel/morvel" \
    || fail "a clone in ~/Morvel: exit $code
$output"
clone=$machine/clone

# The plan of the fixture as it is, which removes all that is Morvel's (~/.vst3's plug-in and
# ~/Morvel among it) and says nothing of what lies in the clone: the plan-only cases below are
# told apart from it.
fixture && bare_record
planned
plain=$planned
home_items=
while read -r kind items; do [ "$kind" != home ] || home_items=" $items "; done <<<"$plain"
[[ $home_items == *" Morvel.vst3 "* && $home_items == *" Morvel "* && $plain != *"lie"*" in your clone"* ]] \
    || fail "the fixture's plan keeps what is Morvel's: $plain"

# Links in the clone that lead to the home, to a folder the set-up installs into (~/.vst3) or to
# /: no part of the clone, wherever it lies (beside the home, or in it as ~/morvel). Morvel's files
# go, the links stay, and the last lines say that Morvel is removed. The plan tells them apart;
# one full run, a link to ~/.vst3 from the clone in the home, shows the act and the end.
for where in beside home; do
    for link in "home-link|$home" "plugins|$home/.vst3" "machine|/"; do
        fixture && bare_record
        [ $where = beside ] || { mv "$clone" "$home/morvel"; clone=$home/morvel; }
        ln -s "${link#*|}" "$clone/${link%%|*}"
        if [ "$where/${link%%|*}" != home/plugins ]; then
            planned
            [ "$planned" = "$plain" ] || fail "a link in the clone ($where the home) to ${link#*|}: the plan differs from the fixture's:
$planned"
            clone=$machine/clone
            continue
        fi
        snapshot before
        run y
        snapshot after || after="(it cannot be listed)"
        [ "$code" -eq 0 ] && [ ! -s "$machine/log" ] && [ ! -e "$home/.vst3/Morvel.vst3" ] && [ ! -e "$home/Morvel" ] \
            && [ -L "$clone/${link%%|*}" ] && [ "$after" = "$before" ] && [[ $output != *"lie"*" in your clone"* ]] \
            && has_line "$output" "Morvel is removed. A host that had found it reports it missing until its next plug-in scan." \
            || fail "a link in the clone ($where the home) to ${link#*|}: exit $code, $(<"$machine/log")
$output"
        clone=$machine/clone
    done
done

# What truly lies in the clone stays: the clone ~/morvel, and ~/.vst3 a link to its build/plugins,
# where the plug-in lies; the clone beside the home, its build/ a link to a scratch folder, and
# ~/.vst3 a link into that. The plan keeps the plug-in, saying why, and all else goes as in the
# fixture's; a full run (the scratch folder) shows that the clone and build/ stay byte for byte
# and that the end says where the plug-in is.
in_clone() { # BUILD: ~/.vst3, the plug-in in it, becomes BUILD/plugins, and ~/.vst3 a link to that
    mv "$home/.vst3" "$1/plugins"
    ln -s "$1/plugins" "$home/.vst3"
}
lies="~/.vst3/Morvel.vst3 stays: it lies in your clone"
fixture && bare_record
mv "$clone" "$home/morvel"
clone=$home/morvel
in_clone "$clone/build"
planned
[ "${planned/$'\n'"$lies"/}" = "${plain/ Morvel.vst3 / }" ] && has_line "$planned" "$lies" \
    || fail "the plug-in in the clone's build/ (home): the plan is not the fixture's with the plug-in kept:
$planned"
clone=$machine/clone

fixture && bare_record
mv "$clone/build" "$machine/scratch"
ln -s "$machine/scratch" "$clone/build"
in_clone "$machine/scratch"
snapshot before "$clone/build/"
run y
snapshot after "$clone/build/" || after="(it cannot be listed)"
[ "$code" -eq 0 ] && [ "$after" = "$before" ] && [ -e "$home/.vst3/Morvel.vst3" ] && [ ! -e "$home/.vst/Morvel.so" ] \
    && has_line "$output" "$lies" && has_line "$output" "Morvel's plug-in ~/.vst3/Morvel.vst3 stays where hosts look, as it lies in your clone." \
    || fail "the plug-in in the clone's build/ (scratch): exit $code, $(<"$machine/log")
$output"
exit $status
