#!/usr/bin/env bash
# uninstall.sh, run from another folder on a stand-in machine (uninstall-fixture.sh) with a home
# that had some folders and packages before the set-up and a clone:
#   - it lists everything it removes, and only what exists (the locale archive, the downloaded
#     files and the record among them); purges the recorded packages that apt finds unneeded and
#     no other (not one that was installed before and that apt would remove as well, not one
#     that another package needs or that the user has since asked for, not one no longer
#     installed), with the downloaded files of the set-up's packages, purged or kept, and no
#     others; marks the needed ones automatic in apt's real marks, and puts back the marks the
#     set-up changed; deletes the recorded locale, and the archive once it holds no other;
#     removes Morvel's files, the recorded caches and folders that are empty, JACK's store
#     and registry, the old locks and the record, and the note's folder it made for its lock;
#     leaves what was there before, and the clone as it was (its own cases are
#     uninstall-clone-test.sh's, and those where it removes nothing uninstall-refusals-test.sh's);
#   - the plans that tell the machine's cases apart (by the uninstall's own functions): an orphan
#     of the user's that needs a package, a purge that apt would widen, a package the scripts
#     marked by hand, what an interrupted purge left, a locale or locales that the machine uses
#     (/etc/locale.gen, the archive, a login's settings), changed configuration files, and noted
#     users whose lookup fails;
#   - record lines that name folders outside the home, or wildcards, remove nothing else;
#   - a failing step stops it with what is left said and kept in the record (the files, removed
#     first, are gone); a second run finishes;
#   - without a record, and with JACK's files in use, it removes what it should and no more.
# What changes after the answer is uninstall-after-answer-test.sh's.
set -euo pipefail
SCRIPT=$1
source "$(dirname "$0")/uninstall-fixture.sh"
home_after_full_run=". ./.bashrc ./.cache ./.cache/other ./.config ./.config/other.conf ./.local ./.local/bin ./.local/bin/other-tool ./.vst3 "
# The checks and set-ups use the shell's own means, not programs: each program costs a process,
# as dear as one of the uninstall's.
# The paths in FOLDER, hidden ones too, each followed by a blank, into VAR: as
# (cd FOLDER && find . | LC_ALL=C sort | tr '\n' ' ') gives them, where no name holds a character
# that sorts before /.
tree_of() { # VAR FOLDER
    local -n _tree_of=$1
    _tree_of=
    shopt -s dotglob
    walk "$2" .
    shopt -u dotglob
}
walk() { # FOLDER PATH: PATH and what it holds (not through links), into tree_of's VAR
    local path
    _tree_of+="$2 "
    [ ! -L "$1/$2" ] && [ -d "$1/$2" ] || return 0
    for path in "$1/$2"/*; do [ ! -e "$path" ] && [ ! -L "$path" ] || walk "$1" "$2/${path##*/}"; done
}
# The lines of TEXT after the first that FROM matches up to the first that TO matches, less those
# that SKIP matches (shell patterns), each followed by a newline, into VAR.
between() { # VAR TEXT FROM TO [SKIP]
    local -n _between=$1
    local line in=false
    _between=
    while IFS= read -r line; do
        if ! $in; then [[ $line != $3 ]] || in=true
        elif [[ $line == $4 ]]; then break
        elif [[ -z ${5:-} || $line != $5 ]]; then _between+=$line$'\n'; fi
    done <<<"$2"
}
# FILE edited in place, as sed -i would: SCRIPT (shell code) runs on each line, $line, which it
# may change; the lines for which it fails are dropped.
edit() { # FILE SCRIPT
    local line lines=()
    while IFS= read -r line || [ -n "$line" ]; do if eval "$2"; then lines+=("$line"); fi; done < "$1"
    { [ ${#lines[@]} -eq 0 ] || printf '%s\n' "${lines[@]}"; } > "$1"
}
# Fails CASE unless the uninstall did all it should (the clone aside).
removed_all() { # CASE
    local left
    tree_of left "$home"
    [ "$code" -eq 0 ] && [ "$(<"$machine/log")" = "$expected_log" ] && [ "$left" = "$home_after_full_run" ] \
        || fail "$1: exit $code, log $(<"$machine/log"), the home holds $left
$output"
}

fixture
echo "folder .config/gone" >> "$home/.local/share/morvel/installed"
run y
removed_all "a full run"
words_of installed "$machine/installed"
[ "$installed" = "c d pre-app pre-marked pre-orphan " ] || fail "installed after: $installed"
names_in debs "$root/var/cache/apt/archives"
[ "$debs" = "ab_1.0_amd64.deb pre-orphan_1.0_amd64.deb " ] && [ -e "$root/var/cache/apt/outside.deb" ] \
    || fail "downloaded files left: $debs, outside.deb $([ -e "$root/var/cache/apt/outside.deb" ] && echo stays || echo went)"
for folder in "$root/dev/shm" "$root/var/tmp" "$machine/tmp"; do
    tree_of left "$folder"
    [ "$left" = ". " ] || fail "left in $folder: $left"
done
[ "$(listing)" = "$(<"$machine/template/clone.listing")" ] || fail "the clone changed"
[ ! -e "$root/usr/lib/locale/locale-archive" ] || fail "the locale archive, empty, is still there"
# No note was there: the folder made for its lock goes too.
[ ! -e "$root/var/lib/morvel" ] || fail "the note's folder, made for the lock, is left: $(ls -la "$root/var/lib/morvel")"
# Everything removed is listed before the question, and nothing that is not there; the steps
# done, listed after, are those.
listed=${output%%Remove all this?*}
for expected in "  remove the locale archive $root/usr/lib/locale/locale-archive, which holds no other locale" \
                "  remove the downloaded files of the set-up's packages from $root/var/cache/apt/archives: a_1.0_amd64.deb c_1.0_amd64.deb d_1.0_amd64.deb up_2.0_amd64.deb" \
                "  remove the record of what the set-up added, ~/.local/share/morvel/installed" "  (not the clone $clone: it stays as you made it)" \
                "  mark the set-up's packages that stay as installed automatically: c" \
                "  (kept, as other packages need them, and marked as installed automatically, so that they go with the last package that needs them: c)" \
                "  (kept, as you have since installed them yourself: d)" \
                "  put back the marks of installed automatically that the set-up took: pre-marked"; do
    has_line "$listed" "$expected" || fail "the list lacks \"$expected\": $listed"
done
[[ $listed != *gone* ]] || fail "the list names a folder that is not there: $listed"
# (The steps: the lines after "Done:" up to one that is not indented, and those listed up to the
# first reason in brackets, less the notes under them.)
between done_steps "$output" '*Done:' '[! ]*'
between listed_steps "$listed" 'This uninstall will:' '  (*' '    (*'
[ -n "$done_steps" ] && [ "$done_steps" = "$listed_steps" ] || fail "what is done differs from what was listed: $done_steps"
for expected in "kept, as other packages need them, and marked as installed automatically, so that they go with the last package that needs them: c" \
                "kept, as you have since installed them yourself: d" \
                "Morvel is removed. A host that had found it reports it missing until its next plug-in scan."; do
    has_line "${output#*Remove all this?}" "$expected" || fail "the end lacks \"$expected\": $output"
done
# The last lines: the clone stays, its room (the source and build/), and the command that removes it.
source_kb=$(exec du -skx --exclude=build "$clone")
last_two=${output%$'\n'*}
last_two=${last_two##*$'\n'}$'\n'${output##*$'\n'}
[[ $last_two =~ ^"Your clone $clone stays as you made it; it takes "([0-9]+)" kB: the source "([0-9]+)" kB and build/ "([0-9]+)" kB."$'\n'"To remove it too: rm -rf $clone"$ ]] \
    && [ "${BASH_REMATCH[1]}" -eq $((BASH_REMATCH[2] + BASH_REMATCH[3])) ] && [ "${BASH_REMATCH[2]}" -eq "${source_kb%%[[:space:]]*}" ] \
    || fail "the last lines: $last_two"

# Record lines that are absolute, lead out of the home (by .. or a link) or name the home, and
# one that is a wildcard, run from the home: the empty folders they might name stay, and each
# but the wildcard (a name like any other) is warned of; a folder with a blank in its name,
# recorded, goes; a line that opens with a blank, or is empty, is passed over.
fixture
mkdir -p "$home/Music" "$home/Templates" "$machine/outside/empty" "$machine/outside/linked/empty" "$home/My Sounds"
ln -s "$machine/outside/linked" "$home/link-out"
printf 'folder %s\n' '*' ../outside/empty "$machine/outside/empty" .vst3/../../outside/empty link-out/empty . '' 'My Sounds' \
    >> "$home/.local/share/morvel/installed"
printf ' package a\n\n' >> "$home/.local/share/morvel/installed"
run y "$home"
[ "$code" -eq 0 ] && [ -d "$home/Music" ] && [ -d "$home/Templates" ] && [ -d "$machine/outside/empty" ] \
    && [ -d "$machine/outside/linked/empty" ] && [ ! -e "$home/My Sounds" ] && [ -d "$home/.vst3" ] \
    || fail "hostile folder lines: exit $code, $(find "$home" "$machine/outside" -maxdepth 2 -type d | tr '\n' ' ')
$output"
for line in ../outside/empty "$machine/outside/empty" .vst3/../../outside/empty link-out/empty .; do
    [[ $output == *"warning: the record's line \"folder $line\" names no folder inside $home: it is ignored"* ]] \
        || fail "no warning of \"folder $line\": $output"
done

# The purge fails (dpkg's lock taken): it stops, says what is left, and the record keeps it; the
# files, removed first, and the locale, deleted already, are out of it. A second run finishes.
fixture
: > "$machine/purge-fails"
run y
record=
[ ! -e "$home/.local/share/morvel/installed" ] || record=$(<"$home/.local/share/morvel/installed")
[ "$code" -ne 0 ] && has_line "$output" "Failed during: purge the packages that the set-up installed: a b (exit 2)" \
    && [[ $output == *"Left to do: purge the packages that the set-up installed: a b; remove the downloaded files of the set-up's packages from"* ]] \
    && [[ $output == *"; mark the set-up's packages that stay as installed automatically: c; put back the marks of installed automatically that the set-up took: pre-marked; remove these folders once empty"* ]] \
    && has_line "$record" "package a" && has_line "$record" "manual pre-marked" && [[ $'\n'$record != *$'\n'locale* ]] \
    && [ ! -e "$home/.vst/Morvel.so" ] && [ ! -e "$home/Morvel" ] \
    || fail "a failing purge: exit $code, record: $record
$output"
rm "$machine/purge-fails"
: > "$machine/log"
run y
[ "$code" -eq 0 ] && [ "$(<"$machine/log")" = $'purge a b\nmark-auto c\nmark-auto pre-marked' ] \
    && [ ! -e "$home/.local/share/morvel" ] \
    || fail "the run after a failing purge: exit $code, $(<"$machine/log")
$output"

# dpkg's journal: while another apt or dpkg runs (it holds dpkg's lock), the run names that
# process; where none does, dpkg was interrupted midway (a purge whose terminal closed: a is
# removed, its configuration files left; b is half installed, selected for removal, and apt has
# taken its mark of installed automatically), and the mend is named. Nothing is removed either
# way; once dpkg has taken the journal in, a and b are purged, neither counts as the user's.
fixture
edit "$machine/installed" '[ "$line" != a ]'
echo a > "$machine/config-files"
echo 'b half-installed' > "$machine/deselected"
edit "$machine/auto" '[ "$line" != b ]'
mkdir -p "$root/var/lib/dpkg/updates"
: > "$root/var/lib/dpkg/updates/0000"
: > "$root/var/lib/dpkg/lock"
hold flock -o "$root/var/lib/dpkg/lock" bash -c 'echo $$ > "$1" && exec sleep 60' _ "$machine/dpkg-held"
until [ -s "$machine/dpkg-held" ]; do read -r -t 0.05 -u "$nap" || true; done
run y
[ "$code" -ne 0 ] && [ -e "$home/.vst/Morvel.so" ] && [ ! -s "$machine/log" ] \
    && has_line "$output" "another apt or dpkg is running (process ${holders[-1]}, flock): once it has ended," \
    || fail "while another dpkg runs: exit $code, $(<"$machine/log")
$output"
# (flock's program, which would outlive it, by the process it wrote: flock ends with it.)
read -r held < "$machine/dpkg-held"
kill "$held"
wait "${holders[-1]}" 2>/dev/null || true
run y
sudo=
[ "$uid" -eq 0 ] || sudo='sudo '
[ "$code" -ne 0 ] && [ -e "$home/.vst/Morvel.so" ] && [ ! -s "$machine/log" ] \
    && has_line "$output" "dpkg was interrupted (an apt or dpkg run stopped midway), so apt cannot tell what the packages need; mend with: ${sudo}dpkg --configure -a" \
    || fail "while dpkg's journal is left: exit $code, $(<"$machine/log")
$output"
untouched "while dpkg's journal is left"
rm "$root/var/lib/dpkg/updates/0000"
planned
has_line "$planned" "purge a b" && has_line "$planned" "keep c" \
    || fail "after an interrupted purge: $planned"

# Plans that tell the machine's cases apart: SETUP, then lines that the plan holds (a step's
# "KIND ITEMS", or a reason why something stays) and, after !, lines that it lacks. The fixture's
# record names what was there before the set-up (pre-app among them).
#   - an orphan of the user's (a program's library that apt-get remove left, installed
#     automatically) needs b, which the set-up brought in: b stays with it, marked as installed
#     automatically as it was, so that apt's autoremove takes both later;
#   - apt's purge would take more than the plan: the candidates stay, marked so, with that
#     reason; a package of which only configuration files are left is purged all the same;
#   - a package that apt brought in and the scripts themselves then marked by hand (a record of
#     an earlier round) is the set-up's: purged, not kept as the user's, its mark not put back;
#   - a package put on hold stays, and what it needs;
#   - a program installed since recommends b: b stays, named with it; where only a package that
#     was there before recommends it, it goes; where the record does not say what was there, it
#     stays;
#   - each record's "before" line judges its own packages: pre-app, there before, installed again
#     since the set-up (dpkg's log tells) is new, and b stays named with it; where dpkg's log no
#     longer reaches the set-up, b stays, named, and says so; the log's older part rotated and
#     compressed tells all the same; e, handed over to the note from another user's record whose
#     before line lacks q, stays named with q, though this record's line names q;
#   - /etc/locale.gen enables the locale: it stays, with the archive; the archive keeps another
#     locale: it stays, the locale goes;
#   - configuration files that changed keep their package: a conffile of b's, one that ucf keeps
#     for c, one of a's unchanged; one replaced by a folder, which cannot be summed, changed;
#   - a noted user whose account lookup fails (a directory service down) still counts, by number.
# (The sums of "shipped" and "before", each with its newline, as md5sum gives them.)
shipped_md5=fd3d1512c1f4af5f65da9313a20a3bbb before_md5=ab8d71b3fdce92efd8bdf29cffd36116
conffiles() { # [folder: a.conf is a folder]
    mkdir -p "$root/etc/b" "$root/var/lib/ucf" ${1:+"$root/etc/a.conf"}
    echo mine > "$root/etc/b/b.conf"
    [ -n "${1:-}" ] || echo shipped > "$root/etc/a.conf"
    echo shipped > "$root/etc/c.conf"
    printf 'b /etc/b/b.conf %s\na /etc/a.conf %s\n' $shipped_md5 $shipped_md5 > "$machine/conffiles"
    printf '%s  /etc/c.conf\n' $before_md5 > "$root/var/lib/ucf/hashfile"
    printf 'c \t /etc/c.conf\n' > "$root/var/lib/ucf/registry"
}
need="kept, as other packages need them, and marked as installed automatically, so that they go with the last package that needs them:"
recommend="kept, as other installed packages recommend or suggest them (apt keeps those), and marked as installed automatically:"
plan_cases=(
    "echo lib-orphan >> \"\$machine/installed\" && echo lib-orphan >> \"\$machine/auto\" && echo 'lib-orphan b' >> \"\$machine/depends\"|purge a|keep c|marks pre-marked|$need b c"
    "echo pre-app > \"\$machine/purges-also\" && echo gone > \"\$machine/config-files\"|purge gone|keep a c|kept, as apt's purge of them would remove pre-app too, and marked as installed automatically: a b|$need c"
    "printf '%s\\n' 'dependency e' 'manual e' >> \"\$home/.local/share/morvel/installed\" && echo e >> \"\$machine/installed\"|purge a b e|keep c|marks pre-marked|kept, as you have since installed them yourself: d"
    "echo a > \"\$machine/holds\"|keep c|kept, as you have put them on hold: a|!purge a b|!purge b"
    "echo prog >> \"\$machine/installed\" && echo 'prog b' >> \"\$machine/recommends\"|purge a|keep c|$recommend b (prog)"
    "echo 'pre-app b' >> \"\$machine/recommends\"|purge a b|keep c"
    "echo 'pre-app b' >> \"\$machine/recommends\" && edit \"\$home/.local/share/morvel/installed\" '[[ \$line != \"before \"* ]]'|purge a|keep c|$recommend b (pre-app)"
    "echo 'pre-app b' >> \"\$machine/recommends\" && log_line \$((set_up_time + 86400)) install pre-app:amd64 '<none>' 1.0 >> \"\$root/var/log/dpkg.log\"|purge a|keep c|$recommend b (pre-app)"
    "echo 'pre-app b' >> \"\$machine/recommends\" && log_line \$((set_up_time + 86400)) startup archives unpack > \"\$root/var/log/dpkg.log\"|purge a|keep c|$recommend b (pre-app: whether it was installed again since the set-up, dpkg's log no longer tells)"
    "echo 'pre-app b' >> \"\$machine/recommends\" && gzip < \"\$root/var/log/dpkg.log\" > \"\$root/var/log/dpkg.log.2.gz\" && log_line \$((set_up_time + 86400)) startup archives unpack > \"\$root/var/log/dpkg.log\"|purge a b|keep c"
    "mkdir -p \"\$root/var/lib/morvel\" && printf 'user %s\\nfrom 5000@1764000000 before @1764000000 pre-app\\nfrom 5000@1764000000 package e\\n' \"\$uid\" > \"\$root/var/lib/morvel/installed\" && printf '%s\\n' e q >> \"\$machine/installed\" && echo 'q e' >> \"\$machine/recommends\" && edit \"\$home/.local/share/morvel/installed\" 'line=\${line/#before @\$set_up_time /before @\$set_up_time e q }'|purge a b|$recommend e (q)|!purge a b e"
    "printf '# de_DE ISO-8859-1\\nde_DE.UTF-8 UTF-8\\n' > \"\$root/etc/locale.gen\"|purge a b|keep c|the locale de_DE.utf8 stays: $root/etc/locale.gen enables it|!locales de_DE.utf8"
    ": > \"\$machine/other-locale\"|purge a b|locales de_DE.utf8|!archive locale-archive"
    "conffiles|purge a|kept, as the machine has come to use them since: b (/etc/b/b.conf changed since the set-up), c (/etc/c.conf changed since the set-up)"
    "conffiles folder|!purge a|kept, as the machine has come to use them since: a (/etc/a.conf changed since the set-up), b (/etc/b/b.conf changed since the set-up), c (/etc/c.conf changed since the set-up)"
    "mkdir -p \"\$root/var/lib/morvel\" && printf 'user %s\\nuser 5555\\n' \"\$uid\" > \"\$root/var/lib/morvel/installed\" && echo 5555 > \"\$machine/lookup-fails\"|unnote user $uid|!purge a b|the packages, marks and locale that Morvel's set-ups added stay: the Morvel set-up of user 5555 on this machine relies on them, and the last of those uninstalls removes them"
)
for case in "${plan_cases[@]}"; do
    IFS='|' read -ra lines <<<"$case"
    fixture
    : > "$machine/lookup-fails"
    eval "${lines[0]}"
    planned
    for line in "${lines[@]:1}"; do
        if [[ $line == !* ]]; then ! has_line "$planned" "${line#!}" || fail "the plan after ${lines[0]} holds ${line#!}: $planned"
        else has_line "$planned" "$line" || fail "the plan after ${lines[0]} lacks $line: $planned"; fi
    done
done
: > "$machine/lookup-fails"

# Packages that the machine has come to use since, and that a purge would take that use from:
# locales, which the tests installed, where the archive holds another locale, /etc/locale.gen
# enables one (the set-up's too) or /etc/default/locale sets one, and jackd2 once realtime
# priority is enabled. Either goes where only the set-up used it. The set-up's locale goes all
# the same, unless enabled.
used_cases=(
    "locales|purged|"
    "locales|the locale archive holds en_GB.utf8|touch \"\$machine/other-locale\""
    "locales|$root/etc/locale.gen enables en_US.utf8|printf '# de_DE.UTF-8 UTF-8\\nen_US.UTF-8 UTF-8\\n' > \"\$root/etc/locale.gen\""
    "locales|$root/etc/locale.gen enables de_DE.utf8|echo 'de_DE.UTF-8 UTF-8' > \"\$root/etc/locale.gen\""
    "locales|$root/etc/default/locale sets the default locale|echo 'LANG=C.UTF-8' > \"\$root/etc/default/locale\""
    "jackd2|purged|mkdir -p \"\$root/etc/security/limits.d\" && : > \"\$root/etc/security/limits.d/audio.conf.disabled\""
    "jackd2|$root/etc/security/limits.d/audio.conf enables realtime priority|mkdir -p \"\$root/etc/security/limits.d\" && : > \"\$root/etc/security/limits.d/audio.conf\""
)
used_case() { # PACKAGE SETUP
    fixture
    echo "package $1" >> "$home/.local/share/morvel/installed"
    echo "$1" >> "$machine/installed"
    eval "$2"
}
for case in "${used_cases[@]}"; do
    IFS='|' read -r package why setup <<<"$case"
    used_case "$package" "$setup"
    planned
    if [ "$why" = purged ]; then
        has_line "$planned" "purge a b $package" || fail "$package unused: $planned"
    else
        has_line "$planned" "purge a b" && has_line "$planned" "kept, as the machine has come to use them since: $package ($why)" \
            || fail "$package, $why: $planned"
    fi
done

# The locale that a login takes from /etc/default/locale (read by pam_env, which skips "export")
# or /etc/environment, that the session which runs the uninstall names (as an export in
# ~/.bashrc gives it), or that AccountsService keeps for a desktop login stays, and so does
# locales while the archive holds it (or /etc/default/locale sets one: its purge would delete the
# archive and that file): SETUP|SESSION|WHY IT STAYS|WHY LOCALES STAYS, each file read one way for
# both.
accounts=$root/var/lib/AccountsService/users
locale_cases=(
    "echo 'export LANG=de_DE.UTF-8' > \"\$root/etc/default/locale\"||$root/etc/default/locale sets it|$root/etc/default/locale sets the default locale"
    "echo '  export LC_TIME=\"de_DE.UTF-8\"' > \"\$root/etc/default/locale\"||$root/etc/default/locale sets it|$root/etc/default/locale sets the default locale"
    "echo 'LANG=\"de_DE.UTF-8\"' > \"\$root/etc/environment\"||$root/etc/environment sets it|the locale archive holds de_DE.utf8"
    "echo \"export LC_ALL='de_DE.utf8' # the tests'\" > \"\$root/etc/environment\"||$root/etc/environment sets it|the locale archive holds de_DE.utf8"
    ":|LANG=de_DE.UTF-8|your session sets it (LANG=de_DE.UTF-8)|the locale archive holds de_DE.utf8"
    ":|LANGUAGE=fr_FR.UTF-8:de_DE.UTF-8|your session sets it (LANGUAGE=fr_FR.UTF-8:de_DE.UTF-8)|the locale archive holds de_DE.utf8"
    "mkdir -p \"\$accounts\" && printf '[User]\\nLanguage=de_DE.UTF-8\\n' > \"\$accounts/ann\"||the desktop login of ann uses it ($accounts/ann)|the locale archive holds de_DE.utf8"
    "printf 'PATH=/usr/bin:/bin\\nLANG=C.UTF-8\\n' > \"\$root/etc/environment\"|LC_MESSAGES=C.UTF-8||"
)
for case in "${locale_cases[@]}"; do
    IFS='|' read -r setup session reason why <<<"$case"
    used_case locales "$setup"
    if [ -n "$session" ]; then export "${session?}"; planned; unset "${session%%=*}"; else planned; fi
    if [ -n "$reason" ]; then
        [[ $'\n'$planned != *$'\n'"locales "* ]] && has_line "$planned" "the locale de_DE.utf8 stays: $reason" \
            && has_line "$planned" "kept, as the machine has come to use them since: locales ($why)" || fail "$setup $session: $planned"
    else
        has_line "$planned" "locales de_DE.utf8" || fail "$setup $session: $planned"
    fi
done

# No record (a set-up before it): Morvel's files go, no folder or package; JACK's
# store stays while a program holds it, and the registry while a JACK server runs.
fixture
rm "$home/.local/share/morvel/installed"
# (The real programs, for the JACK server here and the stand-ins below, found without a process.)
hash sleep rmdir flock
cp "${BASH_CMDS[sleep]}" "$machine/jackd"
hold "$machine/jackd" 60 3<"$root/dev/shm/jack_db-$uid/__db.001"
run y
[ "$code" -eq 0 ] && [ ! -s "$machine/log" ] && [ -d "$root/dev/shm/jack_db-$uid" ] && [ -e "$root/dev/shm/jack-shm-registry" ] \
    && [ ! -e "$home/Morvel" ] && [ -d "$home/.vst" ] && [ -d "$home/.cache/ccache" ] \
    || fail "without a record, the store in use: exit $code, $(<"$machine/log") $(cd "$home" && find . | tr '\n' ' ')
$output"

# A noted user whom the lookup says does not exist counts no more: all goes, the note too.
fixture
mkdir -p "$root/var/lib/morvel"
printf 'user %s\nuser 6666\n' "$uid" > "$root/var/lib/morvel/installed"
run y
[ "$code" -eq 0 ] && [ "$(<"$machine/log")" = "$expected_log" ] && [ ! -e "$root/var/lib/morvel" ] \
    || fail "a noted user whose account is gone: exit $code, $(<"$machine/log")
$output"

# The note's lock leaves no file where its folder goes. An empty file there, which a run of an
# earlier version left, is removed and said, and the run finishes. A run that made the folder
# removes it while it still holds the lock (a run that waits would find it gone, and make it
# anew): the stand-in rmdir tries the lock as it removes the folder. Where the folder goes as the
# lock is taken (a run that ended removes it), flock is not given its path, which would make a
# file there: the stand-in flock removes the folder at its first call, and the run finishes.
note_dir=$root/var/lib/morvel
fixture
: > "$note_dir"
run y
[ "$code" -eq 0 ] && [ "$(<"$machine/log")" = "$expected_log" ] && [ ! -e "$note_dir" ] \
    && [[ $output == *"removed the empty file $note_dir, which an earlier Morvel set-up or uninstall left where the machine's note's folder goes"$'\n'* ]] \
    || fail "an empty file where the note's folder goes: exit $code, $(<"$machine/log")
$output"
fixture
stand_in rmdir "[ \"\${!#}\" != \"\$m/root/var/lib/morvel\" ] || { exec 8< \"\${!#}\" && flock -n 8 && : > \"\$m/lock-free-at-rmdir\"; } 2>/dev/null
exec ${BASH_CMDS[rmdir]} \"\$@\""
run y
ln -sf "${BASH_CMDS[rmdir]}" "$bin/rmdir"
[ "$code" -eq 0 ] && [ ! -e "$note_dir" ] && [ ! -e "$machine/lock-free-at-rmdir" ] \
    || fail "the note's folder that the run made: exit $code, $([ -e "$machine/lock-free-at-rmdir" ] && echo "removed after the lock went")
$output"
fixture
[ ! -e "$machine/flocked" ] || rm -f "$machine/flocked"
stand_in flock "[ -e \"\$m/flocked\" ] || { : > \"\$m/flocked\"; ${BASH_CMDS[rmdir]} \"\$m/root/var/lib/morvel\"; } 2>/dev/null
exec ${BASH_CMDS[flock]} \"\$@\""
run y
ln -sf "${BASH_CMDS[flock]}" "$bin/flock"
[ "$code" -eq 0 ] && [ "$(<"$machine/log")" = "$expected_log" ] && [ ! -e "$note_dir" ] && [ -e "$machine/flocked" ] \
    || fail "the note's folder removed as the lock is taken: exit $code, $(ls -la "$note_dir" 2>&1)
$output"
exit $status
