#!/usr/bin/env bash
# uninstall.sh and the clone it lies in, on a stand-in machine (uninstall-fixture.sh): the clone
# goes only when git shows that everything in it is elsewhere. Each kind of work keeps it, is
# named in the list before the question and again at the end, with the rest removed: changed,
# hidden, untracked files (in ignored folders too), stashes, commits that only a branch, a
# detached HEAD, a tag or notes hold, refs to no commit, repositories inside it, hooks, linked
# worktrees, and work saved while the question waits. A worktree whose folder is gone, a pushed
# annotated tag and files in build/ do not keep it.
set -euo pipefail
SCRIPT=$1
source "$(dirname "$0")/uninstall-fixture.sh"

work_cases=(
    "changes to 1 tracked file|echo '# mine' >> CMakeLists.txt"
    "changes to 1 tracked file|echo '# mine' >> CMakeLists.txt && git add CMakeLists.txt"
    "1 tracked file that git is told not to check (skip-worktree or assume-unchanged, such as CMakeLists.txt)|echo '# mine' >> CMakeLists.txt && git update-index --skip-worktree CMakeLists.txt"
    "1 tracked file that git is told not to check|echo '# mine' >> CMakeLists.txt && git update-index --assume-unchanged CMakeLists.txt"
    "1 untracked file that is not one of Morvel's build outputs (such as notes/song-ideas.txt)|mkdir notes && touch notes/song-ideas.txt build/ignored"
    "2 untracked files that are not Morvel's build outputs|mkdir build-notes build-mine && touch build-notes/todo.txt build-mine/notes.txt"
    "2 untracked files|mkdir deep && echo '*' > deep/.gitignore && touch deep/mine"
    "1 untracked file|mkdir -p .git/info && echo mine >> .git/info/exclude && touch mine"
    "1 stash|echo '# mine' >> CMakeLists.txt && git stash -q"
    "2 stashes|echo '# 1' >> CMakeLists.txt && git stash -q && echo '# 2' >> CMakeLists.txt && git stash -q"
    "2 commits that no remote-tracking branch has|touch x && git add x && git commit -qm x && git rm -q x && git commit -qm y"
    "1 commit that no remote-tracking branch has|git checkout -q --detach && touch x && git add x && git commit -qm x"
    "1 commit that no remote-tracking branch has|touch x && git add x && git commit -qm x && git tag mywork && git reset -q --hard origin/main"
    "1 commit that no remote-tracking branch has|git notes add -m mine"
    "1 ref that names no commit (refs/tags/blob)|git tag blob HEAD:CMakeLists.txt"
    "1 repository inside it ($clone/build/my-fork)|git init -q build/my-fork && touch build/my-fork/a && git -C build/my-fork add a && git -C build/my-fork commit -qm a"
    "1 repository inside it ($clone/build/backup.git)|git clone -q --bare . build/backup.git"
    "2 repositories inside it ($clone/.git/modules $clone/sub)|git submodule add -q ../origin.git sub"
    "1 hook of your own in .git/hooks (pre-commit)|printf '#!/bin/sh\n' > .git/hooks/pre-commit"
    "1 linked worktree ($machine/worktree)|git worktree add -q ../worktree"
    "not a git repository|rm -rf .git"
    "|git worktree add -q ../worktree && rm -rf ../worktree"
    "|git tag -a v1.3.0 -m release"
    "|mkdir -p build/deep && touch build/deep/object.o"
)
# Each case is judged by what the uninstall finds in the clone, asked of its own function; the
# runs below show the list and the end.
for case in "${work_cases[@]}"; do
    work=${case%%|*}
    rm -rf "$clone" "$machine/worktree"
    cp -a "$machine/template/clone" "$clone"
    (cd "$clone" && git() { git_as_fixture "$@"; } && eval "${case#*|}") >/dev/null 2>&1 || fail "${case#*|}: could not be set up"
    found=$(cd / && export PATH="$bin" HOME="$home" MORVEL_UNINSTALL_ROOT="$root" && source "$clone/scripts/uninstall.sh" \
            && find_clone_work && echo "$clone_stays")
    if [ -z "$work" ]; then
        [ -z "$found" ] || fail "${case#*|}: the clone would stay: $found"
    else
        grep -qF -- "$work" <<<"$found" || fail "${case#*|}: the clone's work is not named: $found"
    fi
done
# A commit that only a tag holds, to the end: the list names it, everything else goes, the clone
# stays and says why.
fixture
(cd "$clone" && git() { git_as_fixture "$@"; } && touch x && git add x && git commit -qm x && git tag mywork \
    && git reset -q --hard origin/main) >/dev/null
run y
[ "$code" -eq 0 ] && [ "$(cat "$machine/log")" = "$expected_log" ] && [ ! -e "$home/.vst/Morvel.so" ] && [ -d "$clone/.git" ] \
    && grep -qF "  (the clone $clone stays: it holds work of yours that git cannot show to be elsewhere: 1 commit" \
        <<<"${output%%Remove all this?*}" \
    && grep -qF "the clone $clone stays: it holds work of yours that git cannot show to be elsewhere: 1 commit that no remote-tracking branch has" \
        <<<"${output#*Remove all this?}" \
    && grep -qF "(once that work is safe elsewhere, remove the clone with: rm -rf $clone)" <<<"$output" \
    || fail "a commit that only a tag holds: exit $code, $(cat "$machine/log"), the clone $([ -d "$clone" ] && echo stays || echo went):
$output"

# Work saved while the question waits: git is asked again before the clone goes.
fixture
code=0
output=$(cd / && { for _ in $(seq 600); do grep -q "Remove all this?" "$machine/said" 2>/dev/null && break; sleep 0.05; done
                   touch "$clone/late-idea.txt"; echo y; } \
         | env PATH="$bin" HOME="$home" MORVEL_UNINSTALL_ROOT="$root" "$bin/bash" "$clone/scripts/uninstall.sh" 2>&1 \
         | tee "$machine/said") || code=$?
[ "$code" -eq 0 ] && [ "$(cat "$machine/log")" = "$expected_log" ] && [ -e "$clone/late-idea.txt" ] \
    && grep -qF "  the clone $clone" <<<"${output%%Remove all this?*}" \
    && grep -qF "the clone $clone stays: it holds work of yours that git cannot show to be elsewhere: 1 untracked file" <<<"$output" \
    || fail "work saved while the question waits: exit $code, the clone $([ -d "$clone" ] && echo stays || echo went): $output"
exit $status
