# Sourced by the uninstall's tests, after SCRIPT is set to the path of scripts/uninstall.sh: a
# stand-in machine (stand-in-machine.sh) whose user is $uid, with
#   fixture    a home, a machine and a clone as the set-up leaves them (the plug-ins' bundles
#              folders, as they are): before it, the home held
#              .config and .cache with files of their own and an empty .vst3; a file was put in
#              ~/.local/bin later. The clone is a git clone of $machine/origin.git, clean, with
#              build/ and morvel-demo.wav, which .gitignore names. Of the recorded packages, a
#              and c were asked for, b and d brought in, and d has since been asked for by name;
#              the set-up marked pre-marked, which was there before, as installed by hand, and
#              downloaded up_2.0_amd64.deb (an upgrade's) besides the packages' own files.
#              $root/proc/self is the real one, for the mounts.
#   with_second_user
#              a real unprivileged user beside root, $user (skips unless run as root)
#   hold       starts a program in the background that the uninstall sees ($root/proc holds
#              only the programs started so)
#   run        the uninstall, answered ANSWER, from FOLDER (/ unless given), as USER (this
#              process's unless given, through setpriv), with HOME=$run_home ($home unless
#              set) and TMPDIR=$machine/tmp; its output in $output, its exit code in $code
#   start_run, answer
#              the same as this process's user, started to wait at its question (its process
#              $running; said and await look at what it has said so far), then answered
#   planned    the plan that the uninstall makes of the machine as it is, as lines in $planned,
#              as USER where given: for the cases that tell plans apart, where a full run would
#              add nothing
#   untouched  fails CASE unless everything is as the fixture left it
#   listing    the clone's files, folders and links with their modes, sizes, targets and sums
#   follow     runs the command that the output names after "mend with: " for LINE, as the user
#              USER (this process's unless given) would, through sudo where it says so
#   mount_disk a disk mounted at ~/Morvel/library or the path given (a bind mount of
#              $machine/disk, which holds sample.wav); disk_type puts its type, as the mount
#              table gives it, in $disk_type
#   as_case    the command's prefix that runs it as the user that the case runs as
#   user_case  one case of the user's (WHO user: $user, after with_second_user) or root's, as the
#              table's line "WHO|SETUP|NAMED|AFTER" says: the fixture, made the user's where WHO is
#              user; SETUP, run as root (the clone's listing is then $before, where AFTER reads
#              it); where NAMED is given, a run that removes nothing and names NAMED (with "(disk)"
#              for the disk's type) with a mend, which is followed; then a run that finishes, after
#              which AFTER holds, and the stand-ins did what a full run does ($want_log, which
#              SETUP may set); where $bare_cases is true, the record lacks the machine's part
#              (bare_record) unless SETUP puts it back (full_record)
source "${BASH_SOURCE[0]%/*}/stand-in-machine.sh"
holders=()
[ -p "$machine/nap" ] || mkfifo "$machine/nap"
exec {nap}<> "$machine/nap"
trap 'for p in "${holders[@]}"; do kill "$p" 2>/dev/null || true; done; unmount_cases; rm -rf "$machine"' EXIT
# The mounts that a case made (as root, in the test's own mount namespace), the last made first.
unmount_cases() {
    local _ point points=()
    while read -r _ _ _ _ point _; do [[ $point != "$machine"/* ]] || points=("$point" "${points[@]}"); done < /proc/self/mountinfo
    for point in "${points[@]}"; do umount "$(printf '%b' "${point//\\/\\0}")"; done
}
# The real user: the uninstall runs only as the owner of the clone and the home.
uid=$EUID
echo "$uid" > "$machine/uid"
sudo_lets_in
home=$machine/home
root=$machine/root
clone=$machine/clone
git_as_fixture() { command git -c user.name=Fixture -c user.email=fixture@example.invalid -c init.defaultBranch=main \
                               -c protocol.file.allow=always -c safe.directory="*" "$@"; }
# In the clone: pushes its branch to a fork of the user's, which the clone then tracks.
push_to_fork='rm -rf ../fork.git && cp -r .git ../fork.git && git remote add fork ../fork.git && git fetch -q fork'
# What the stand-ins log for a full uninstall of the fixture.
expected_log=$'delete de_DE.utf8\npurge a b\nmark-auto c\nmark-auto pre-marked'
# The uninstall sees the locales that its session names: none but a case's.
unset LANG LANGUAGE ${!LC_@}

# The clone's source, once (where the machine is not a copy of the suite's).
$machine_made || {
source_clone=$(realpath "${SCRIPT%/*}/..")
mkdir -p "$machine/source/scripts"
cp "$source_clone"/scripts/{uninstall,removal,record,clone-owner,strict,install-packages}.sh \
   "$machine/source/scripts/"
cp "$source_clone/.gitignore" "$machine/source/"
echo 'project(Morvel VERSION 1.3.0 LANGUAGES C CXX)' > "$machine/source/CMakeLists.txt"
git_as_fixture init -q "$machine/source"
git_as_fixture -C "$machine/source" add -A
git_as_fixture -C "$machine/source" commit -qm Morvel
git_as_fixture clone -q --bare "$machine/source" "$machine/origin.git"
}

listing() {
    local back=$PWD
    cd "$clone" && find . -printf '%p %y %m %s %l\n' \( -type f -exec md5sum {} + \) | LC_ALL=C sort
    cd "$back"
}
# When the fixture's set-up began to install (epoch seconds), and a line of dpkg's log at TIME.
set_up_time=1765000000
log_line() { # TIME WORD...
    local when
    printf -v when '%(%Y-%m-%d %H:%M:%S)T' "$1"
    echo "$when ${*:2}"
}
# The fixture's home, machine and clone, made once and copied for each case.
make_fixture() {
    mkdir -p "$home/.config" "$home/.cache" "$home/.vst3"
    touch "$home/.bashrc" "$home/.config/other.conf" "$home/.cache/other"
    git_as_fixture clone -q --no-hardlinks "$machine/origin.git" "$clone"
    mkdir -p "$clone/build"
    touch "$clone/build/CMakeCache.txt" "$clone/morvel-demo.wav"
    (HOME=$home; source "$clone/scripts/record.sh"; record_missing_folders
     record "before @$set_up_time pre-app pre-marked pre-orphan" "package a" "dependency b" "package c" "dependency d" "package gone" "manual pre-marked" \
            "locale de_DE.utf8" "download up_2.0_amd64.deb" "download ../outside.deb" "download gone_1.0_amd64.deb"
     local path
     for path in "${morvel_home_files[@]}" .cache/ccache/x .cache/dconf/user .local/bin/other-tool; do
         [ "$path" = Morvel ] && continue
         mkdir -p "$(dirname "$home/$path")"
         touch "$home/$path"
     done
     # The VST3 and the LV2 are bundles, folders.
     for path in .vst3/Morvel.vst3/Contents .lv2/Morvel.lv2; do rm "$home/${path%/Contents}" && mkdir -p "$home/$path" && touch "$home/$path/x"; done)
    mkdir -p "$home/Morvel/presets" "$root/dev/shm/jack_db-$uid" "$root/var/tmp" "$root/var/cache/apt/archives" \
             "$root/var/lib/apt" "$root/usr/lib/locale" "$root/proc" "$root/etc/default"
    ln -s /proc/self "$root/proc/self"
    ln -s /proc/locks "$root/proc/locks"
    touch "$home/Morvel/presets/mine.xml" "$root/dev/shm/jack_db-$uid/__db.001" "$root/dev/shm/jack-shm-registry" \
          "$root/var/tmp/propertyFileLock-$uid" \
          "$root/var/tmp/propertyFileLock" "$root/usr/lib/locale/locale-archive"
    # apt's real marks, as the scripts find them.
    ln -s ../../../../auto "$root/var/lib/apt/extended_states"
    # dpkg's log: pre-app installed an hour before the set-up, which installed a, b, c and d.
    mkdir -p "$root/var/log"
    log_line $((set_up_time - 3600)) startup archives unpack > "$root/var/log/dpkg.log"
    log_line $((set_up_time - 3600)) install pre-app:amd64 '<none>' 1.0 >> "$root/var/log/dpkg.log"
    for deb in a b c d; do log_line $((set_up_time + 60)) install $deb:amd64 '<none>' 1.0; done >> "$root/var/log/dpkg.log"
    for deb in a_1.0_amd64 ab_1.0_amd64 c_1.0_amd64 d_1.0_amd64 up_2.0_amd64 pre-orphan_1.0_amd64; do touch "$root/var/cache/apt/archives/$deb.deb"; done
    touch "$root/var/cache/apt/outside.deb"
    mkdir "$machine/template" "$machine/tmp"
    chmod 1777 "$machine/tmp"
    mv "$home" "$root" "$clone" "$machine/tmp" "$machine/template/"
    (clone=$machine/template/clone && listing) > "$machine/template/clone.listing"
}
$machine_made || make_fixture
fixture() {
    local p
    for p in "${holders[@]}"; do kill "$p" 2>/dev/null || true; done
    holders=()
    unmount_cases
    clone=$machine/clone
    rm -rf "$home" "$root" "$clone" "$machine"/{outside,bound,disk,disk2,disk-file,scratch,purging,mounted,while-purging,tmp} \
           "$machine"/{other-locale,purge-fails,broken,apt-mark-fails}
    cp -a "$machine/template/home" "$machine/template/root" "$machine/template/clone" "$machine/template/tmp" "$machine/"
    # The user's own store and lock, for whichever user the case runs as.
    [ -e "$root/dev/shm/jack_db-$uid" ] || mv "$root/dev/shm"/jack_db-* "$root/dev/shm/jack_db-$uid"
    [ -e "$root/var/tmp/propertyFileLock-$uid" ] || mv "$root/var/tmp"/propertyFileLock-[0-9]* "$root/var/tmp/propertyFileLock-$uid"
    # pre-orphan was installed before, and apt would remove it as unneeded; a needs b, and c is
    # needed by pre-app; d, brought in, would be unneeded but is the user's now.
    printf '%s\n' a b c d pre-app pre-marked pre-orphan > "$machine/installed"
    printf '%s\n' b pre-orphan > "$machine/auto"
    printf '%s\n' 'a b' 'pre-app c' > "$machine/depends"
    : > "$machine/purges-also"
    : > "$machine/deselected"
    : > "$machine/holds"
    : > "$machine/recommends"
    : > "$machine/config-files"
    : > "$machine/log"
    : > "$machine/de-locale"
    run_home=$home
}
# The record without the machine's part (packages, marks, the locale, downloads and what was
# there before), for the cases about places in the home, where that part would only add the
# runs' work and the stand-ins log nothing; full_record puts it back.
bare_record() {
    local line lines=() record=$home/.local/share/morvel/installed
    full_lines=()
    while IFS= read -r line; do
        full_lines+=("$line")
        [[ $line =~ ^(package|dependency|manual|download|locale|before)\  ]] || lines+=("$line")
    done < "$record"
    printf '%s\n' "${lines[@]}" > "$record"
    want_log=
}
full_record() {
    printf '%s\n' "${full_lines[@]}" > "$home/.local/share/morvel/installed"
    want_log=$expected_log
}
# For the tests that act as a second, real user beside root: skips them (77) unless run as
# root; that user is $user, named $name, and may enter $machine.
with_second_user() {
    if [ "$EUID" -ne 0 ]; then
        echo "skipped: making another user's files needs root"
        exit 77
    fi
    chmod 755 "$machine"
    user=4711
    name=$(exec getent passwd $user) && name=${name%%:*} || name="user $user"
}
hold() { # COMMAND...
    "$@" &
    holders+=($!)
    ln -s "/proc/$!" "$root/proc/$!"
}
# Becomes COMMAND, run in the machine as the uninstall runs there, as USER where given.
in_machine() { # USER COMMAND...
    local as=()
    [ -z "$1" ] || as=(/usr/bin/setpriv --reuid="$1" --regid="$1" --clear-groups)
    exec env PATH="$bin" HOME="$run_home" MORVEL_SYSTEM_ROOT="$root" TMPDIR="$machine/tmp" "${as[@]}" "${@:2}"
}
run() { # ANSWER [FOLDER [USER]]
    code=0
    output=$(cd "${2:-/}" && in_machine "${3:-}" "$bin/bash" "$clone/scripts/uninstall.sh" 2>&1 <<<"$1") || code=$?
}
# The uninstall as run does it, in the background until answer gives it its answer; it waits at
# its question once start_run returns.
start_run() {
    rm -f "$machine/answer" "$machine/said"
    mkfifo "$machine/answer"
    (cd / && in_machine "" "$bin/bash" "$clone/scripts/uninstall.sh" < "$machine/answer" > "$machine/said" 2>&1) &
    running=$!
    exec {answer_to}> "$machine/answer"
    await "Remove all this?" || true
}
answer() { # ANSWER
    # (A run that has ended takes no answer: the write's SIGPIPE is ignored.)
    trap '' PIPE
    echo "$1" >&$answer_to 2>/dev/null || true
    trap - PIPE
    exec {answer_to}>&-
    code=0
    wait $running || code=$?
    output=$(<"$machine/said")
}
# Whether the background run has said TEXT; waiting for it up to 30 s.
said() { # TEXT
    local text=
    { IFS= read -r -d '' text < "$machine/said"; } 2>/dev/null || true
    [[ $text == *"$1"* ]]
}
await() { # TEXT
    local i
    for ((i = 0; i < 600; i++)); do said "$1" && return; read -r -t 0.05 -u "$nap" || true; done
    return 1
}
# The plan that the uninstall makes of the machine as it is, by its own functions (sourced), as
# lines: "KIND ITEMS" for each of its steps (the items' last path components), then the reasons
# for what stays.
planned() { # [USER]
    planned=$(cd / && in_machine "${1:-}" "$bin/bash" -c '
              source "$1" && check_owner && read_all && plan && for kind in "${steps[@]}"; do declare -n items=items_$kind; echo "$kind ${items[*]##*/}"; unset -n items; done \
              && printf "%s\n" "${stays[@]}"' _ "$clone/scripts/uninstall.sh" 2>&1) || fail "the plan stopped: $planned"
}
untouched() { # CASE
    listing > "$machine/clone.listing"
    [ "$(<"$machine/clone.listing")" = "$(<"$machine/template/clone.listing")" ] && [ -e "$home/.vst/Morvel.so" ] \
        && [ -e "$home/.local/share/morvel/installed" ] && [ -d "$root/dev/shm/jack_db-$uid" ] && ! changed_machine \
        || fail "$1: something was removed: $(<"$machine/log")
$output"
}
# Whether the stand-ins purged, deleted or marked anything.
changed_machine() {
    local line
    while IFS= read -r line; do [[ $line != purge* && $line != delete* && $line != mark-* ]] || return 0; done < "$machine/log"
    return 1
}
# A disk of the home's owner mounted at ~/Morvel/library, or PATH, a folder of theirs: the files
# on it are not Morvel's.
mount_disk() { # [PATH]
    local at=${1:-$home/Morvel/library}
    mkdir -p "$machine/disk" "$at"
    # (Root's home needs no chown: root made them.)
    [ -O "$home" ] || chown --reference="$home" "$at" "$machine/disk"
    echo sound > "$machine/disk/sample.wav"
    mount --bind "$machine/disk" "$at"
}
# The type of the disks that a case mounted, as the mount table gives it (binds of folders of
# $machine, one file system), read once they are mounted: in a chroot, the file system that
# holds $machine may have no mount point of its own. Into disk_type, by the shell alone.
disk_type() {
    local _ point rest
    disk_type=
    while read -r _ _ _ _ point rest; do
        [[ $point != "$machine"/* ]] || { rest=${rest#* - } && disk_type=${rest%% *}; }
    done < /proc/self/mountinfo
}
user_case() { # TABLE-LINE
    local who setup named after store switched=false
    IFS='|' read -r who setup named after <<<"$1"
    # Only a case that made a file immutable leaves one that fixture's rm cannot remove.
    [ -z "${made_immutable:-}" ] || chattr -R -f -ia "$home" 2>/dev/null || true
    made_immutable=
    [[ $setup != *chattr* ]] || made_immutable=1
    as= uid=0 as_case=()
    [ "$who" = root ] || as=$user uid=$user as_case=(setpriv --reuid=$user --regid=$user --clear-groups)
    echo $uid > "$machine/uid"
    # The template is made the case's user's (with JACK's store and the lock named for them) where
    # the user changes, not each copy of it: every program costs. The machine's files stay the
    # user's, as fixture and the stand-ins rewrite them in place.
    store=("$machine/template/root/dev/shm"/jack_db-*)
    if [ "${store[0]##*-}" != $uid ]; then
        chown -R $uid:$uid "$machine/template"/{home,root,clone}
        mv "${store[0]}" "$machine/template/root/dev/shm/jack_db-$uid"
        mv "$machine/template/root/var/tmp"/propertyFileLock-[0-9]* "$machine/template/root/var/tmp/propertyFileLock-$uid"
        switched=true
    fi
    fixture
    ! $switched || [ "$who" = root ] \
        || chown $user:$user "$machine" "$machine"/{log,installed,auto,depends,purges-also,de-locale,conffiles,config-files,deselected}
    want_log=$expected_log
    ! ${bare_cases:-false} || bare_record
    eval "$setup"
    [[ $after != *'$before'* ]] || { listing > "$machine/before.listing"; before=$(<"$machine/before.listing"); }
    [[ $named != *"(disk)"* ]] || { disk_type; named=${named//(disk)/($disk_type)}; }
    if [ -n "$named" ]; then
        run y / $as
        [ "$code" -ne 0 ] && { has_line "$output" "  $named" || has_line "$output" "$named"; } || fail "$who, $setup: exit $code, $output"
        untouched "$who, $setup"
        [ ! -e "$machine/disk" ] || [ "$(<"$machine/disk/sample.wav")" = sound ] || fail "$who, $setup: the disk's file went"
        follow "$named" $as
        : > "$machine/log"
    fi
    run y / $as
    [ "$code" -eq 0 ] && [ "$(<"$machine/log")" = "$want_log" ] && [ ! -e "$home/.vst/Morvel.so" ] \
        && { [ ! -e "$machine/disk" ] || [ "$(<"$machine/disk/sample.wav")" = sound ]; } && eval "${after:-true}" \
        || fail "$who, $setup, ${named:+mended, }run again: exit $code, $(<"$machine/log")
$output"
}
follow() { # LINE [USER]
    local mend= line
    # (What grep -F LINE | sed -n 's/.*; mend with: //p' gives, by the shell alone.)
    while IFS= read -r line; do
        [[ $line != *"$1"* || $line != *"; mend with: "* ]] || mend+=${mend:+$'\n'}${line##*; mend with: }
    done <<<"$output"
    [ -n "$mend" ] || { fail "no mend named for \"$1\": $output"; return; }
    if [[ $mend == "sudo "* ]] || [ -z "${2:-}" ]; then
        (cd / && HOME=$run_home exec bash -c "${mend//sudo /}") || fail "the mend failed: $mend"
    else
        (cd / && HOME=$run_home exec setpriv --reuid="$2" --regid="$2" --clear-groups bash -c "$mend") || fail "the mend failed: $mend"
    fi
}
