# Sourced by the tests of the set-up's scripts: a stand-in machine in the folder $machine, so
# that the scripts run without touching this one. $machine/bin holds stand-ins for id, dpkg-query, dpkg,
# apt-get, apt-mark, locale and localedef, and the real tools the scripts use; nothing else is
# on PATH. What changes the system (apt-get install, dpkg --purge, apt-mark on the real marks,
# localedef's changes) fails unless it runs as root: uid 0, or through sudo. The files that play
# the machine's state:
#   uid            what id -u prints
#   installed      the installed packages, a line each
#   deselected     those of them that dpkg holds selected for removal (an interrupted purge's):
#                  "NAME [half-installed]" a line each; apt's simulated purge only removes a
#                  half-installed one
#   holds          those of them that the user put on hold
#   config-files   the packages removed whose configuration files are left
#   brings         what apt-get install brings in besides the packages asked for (marked automatic)
#   auto           the packages marked as installed automatically (apt's real marks)
#   depends        "NAME DEPENDENCY" a line each: what apt's autoremove and purge, and dpkg's
#                  purge, follow
#   recommends     "NAME RECOMMENDED" a line each: what apt's autoremove follows too, unless
#                  told that recommends are not important
#   downloads      the package files that apt-get install puts in apt's cache, $machine/root's
#   apt-fails      if present, apt-get install fails and installs nothing
#   purge-fails    if present, dpkg --purge fails (its lock taken) and removes nothing
#   while-purging  if present, a script that dpkg --purge runs (with bash, as root) before it ends;
#                  where it fails, so does the purge, which removes nothing
#   passwd         accounts that getent knows besides the machine's own
#   purges-also    what apt-get -s purge would remove besides the packages given and those that
#                  depend on them
#   broken         if present, apt's dependencies are broken: apt-get's answers fail
#   apt-mark-fails if present, apt-mark cannot read apt's marks
#   while-answering
#                  if present, a script that apt-get -s autoremove runs (with bash) first
#   de-locale      if present, the de_DE.UTF-8 locale exists
#   other-locale   if present, another locale is in the archive
#   conffiles      the packages' configuration files: "NAME PATH MD5" a line each
#   log            what the stand-ins did: "install ...", "purge ...", "delete ..." (a locale),
#                  "mark-auto ..." and "mark-manual ..." (apt's real marks; marks on a copy, a
#                  file of names as the real marks are, are not logged)
# sudo is missing until a test puts one in bin.
#   lookup-fails   the accounts (by number, a line each) whose lookup fails, as where a directory
#                  service is down: getent exits 1
# The test's verdict: fail says what went wrong and marks it, and the test exits with $status.
# A command of the test's own that fails stops it with a line that names it.
trap 'echo "${BASH_SOURCE[0]##*/} stopped at line $LINENO: $BASH_COMMAND" >&2' ERR
status=0
fail() { echo "$*"; status=1; }
# The tests' own checks use the shell's matching, not grep, sed or tr: each program they started
# would cost as much as one of the scripts'.
# Whether TEXT holds LINE as a whole line.
has_line() { # TEXT LINE
    [[ $'\n'$1$'\n' == *$'\n'"$2"$'\n'* ]]
}
# FILE's lines, each followed by a blank (as tr '\n' ' ' < FILE gives them), into VAR; the names
# in FOLDER so (as ls FOLDER | tr '\n' ' ').
words_of() { # VAR FILE
    local -n _words_of=$1
    local line
    _words_of=
    while IFS= read -r line || [ -n "$line" ]; do _words_of+="$line "; done < "$2"
}
names_in() { # VAR FOLDER
    local -n _names_in=$1
    local path
    _names_in=
    for path in "$2"/*; do [ ! -e "$path" ] && [ ! -L "$path" ] || _names_in+="${path##*/} "; done
}
# The machine: the suite makes it once (script-fixture.sh, which gives its folder as $machine) and
# each test copies it (MORVEL_SCRIPT_FIXTURE), as starting programs is dear; a test run alone
# makes its own.
machine_made=false
if [ -n "${MORVEL_SCRIPT_FIXTURE:-}" ]; then
    machine=$(mktemp -d)
    cp -a "$MORVEL_SCRIPT_FIXTURE/." "$machine/"
    machine_made=true
fi
machine=${machine:-$(mktemp -d)}
bin=$machine/bin
# What stands for /: the machine's note among it.
export MORVEL_SYSTEM_ROOT=$machine/root
if ! $machine_made; then
    mkdir -p "$bin"
    tools=()
    for tool in bash awk cat chmod comm cp cut dirname du env find flock grep gzip head lsattr lslocks md5sum mkdir mktemp mv realpath rm rmdir sed sleep sort stat tail touch tr true xargs zcat; do
        tools+=("$(command -v "$tool")")
    done
    ln -s "${tools[@]}" "$bin/"
    echo 1000 > "$machine/uid"
    touch "$machine/passwd" "$machine/lookup-fails" "$machine/downloads" "$machine/installed" "$machine/conffiles" "$machine/brings" "$machine/auto" "$machine/depends" "$machine/purges-also" "$machine/log" \
          "$machine/deselected" "$machine/config-files" "$machine/holds" "$machine/recommends"
fi

# The stand-ins read their files with bash's own read where they can: a process costs much on a
# loaded machine, and the uninstall's tests run it many times.
# A stand-in replaces the link to the real tool, never the tool the link names.
# What every stand-in may call: as_root, which fails unless root runs it, and follow, which sets
# seen to PACKAGE... with all that they need (needs, and recommends unless $no_recommends) or all
# that need them (needed-by).
stand_in_prelude='as_root() { local u; read -r u < "$m/uid"; [ "$u" = 0 ] || [ -n "${STAND_IN_SUDO:-}" ] || { echo "$0: only root may" >&2; exit 100; }; }
declare -A seen
follow() { # needs|needed-by PACKAGE...
    local -A next
    local p d how=$1 queue=()
    shift
    seen=()
    while read -r p d; do
        if [ "$how" = needs ]; then next[$p]+=" $d"; else next[$d]+=" $p"; fi
    done < "$m/depends"
    [ "$how" != needs ] || [ -n "${no_recommends:-}" ] || while read -r p d; do next[$p]+=" $d"; done < "$m/recommends"
    for p; do [ -z "$p" ] || [ -n "${seen[$p]:-}" ] || { seen[$p]=1; queue+=("$p"); }; done
    while [ ${#queue[@]} -gt 0 ]; do
        p=${queue[0]}
        queue=("${queue[@]:1}")
        for d in ${next[$p]:-}; do [ -n "${seen[$d]:-}" ] || { seen[$d]=1; queue+=("$d"); }; done
    done
}'
# A stand-in finds its machine by where it lies, so that a copy of the machine works as made.
stand_in() { # NAME BODY
    local made=false
    [ ! -L "$bin/$1" ] || rm -f "$bin/$1"
    [ -f "$bin/$1" ] && [ -x "$bin/$1" ] && made=true
    printf '#!%s\nm=${0%%/bin/*}\n%s\n%s\n' "$BASH" "$stand_in_prelude" "$2" > "$bin/$1"
    # (A stand-in written anew keeps its mode.)
    $made || chmod +x "$bin/$1"
}
$machine_made || {
stand_in id 'read -r u < "$m/uid"; echo "$u"'
# With a format that asks for the status and the wanted state, a line for each package, followed
# by its conffiles ("pkg path md5" lines of $m/conffiles) where the format asks for them, as
# dpkg-query prints the field: after an empty line, each beginning with a blank.
stand_in dpkg-query '
# What a package needs, recommends and suggests, as one list.
if [[ $* == *Recommends* ]]; then
    declare -A refs
    for f in depends recommends; do while read -r p d; do refs[$p]+="$d, "; done < "$m/$f"; done
    while read -r p; do printf "installed\t%s\t\t%s\n" "$p" "${refs[$p]:-}"; done < "$m/installed"
    exit 0
fi
if [[ $* == *Status-Want* ]]; then
    declare -A off held conf
    while read -r p state; do off[$p]=${state:-installed}; done < "$m/deselected"
    while read -r p; do held[$p]=1; done < "$m/holds"
    [[ $* != *Conffiles* ]] || while read -r q path sum; do conf[$q]+=$'"'"'\n'"'"'" $path $sum"; done < "$m/conffiles"
    while read -r p; do
        want=install
        [ -z "${held[$p]:-}" ] || want=hold
        [ -z "${off[$p]:-}" ] || want=purge
        echo "${off[$p]:-installed} $want $p${conf[$p]:+$'"'"'\n'"'"'${conf[$p]}}"
    done < "$m/installed"
    while read -r p; do echo "config-files purge $p${conf[$p]:+$'"'"'\n'"'"'${conf[$p]}}"; done < "$m/config-files"
    exit 0
fi
while read -r p; do echo "installed $p"; done < "$m/installed"
while read -r p; do echo "config-files $p"; done < "$m/config-files"'
# Options (words starting with -, and the value after -o) come before the action and its packages.
# autoremove removes what no package marked by hand (on the marks that -o Dir::State::
# extended_states names, or the real ones) needs; purge, the packages given and those that need
# them.
stand_in apt-get '
simulate=false marks=$m/auto no_recommends=
while [[ ${1:-} == -* ]]; do
    [ "$1" = -s ] && simulate=true
    [[ ${2:-} != Dir::State::extended_states=* ]] || marks=${2#*=}
    [ "${2:-}" != APT::AutoRemove::RecommendsImportant=false ] || no_recommends=1
    [ "$1" = -o ] && shift
    shift
done
action=$1
shift
while [[ ${1:-} == -* ]]; do shift; done
case $simulate/$action in
    false/update) ;;
    false/install)
        as_root
        [ -e "$m/apt-fails" ] && exit 100
        echo "install $*" >> "$m/log"
        mkdir -p "$m/root/var/cache/apt/archives"
        while read -r f; do : > "$m/root/var/cache/apt/archives/$f"; done < "$m/downloads"
        grep -vxF -f "$m/installed" "$m/brings" | cat - "$m/auto" | sort -u > "$m/new" && mv "$m/new" "$m/auto"
        { cat "$m/installed" "$m/brings"; printf "%s\n" "$@"; } | sort -u > "$m/new" && mv "$m/new" "$m/installed" ;;
    true/*) [ ! -e "$m/broken" ] || { echo "E: Unmet dependencies. Try '"'"'apt --fix-broken install'"'"' with no packages (or specify a solution)." >&2; exit 100; } ;;&
    true/autoremove)
        [ ! -e "$m/while-answering" ] || /bin/bash "$m/while-answering"
        declare -A marked
        roots=()
        mapfile -t installed < "$m/installed"
        while read -r p; do marked[$p]=1; done < "$marks"
        for p in "${installed[@]}"; do [ -n "${marked[$p]:-}" ] || roots+=("$p"); done
        follow needs "${roots[@]}"
        for p in "${installed[@]}"; do [ -n "${seen[$p]:-}" ] || echo "Remv $p [1.0]"; done ;;
    true/purge)
        declare -A known half
        for f in installed config-files; do while read -r p; do known[$p]=1; done < "$m/$f"; done
        while read -r p state; do [ "$state" != half-installed ] || half[$p]=1; done < "$m/deselected"
        follow needed-by "$@"
        while read -r p; do [ -z "$p" ] || { seen[$p]=1; known[$p]=1; }; done < "$m/purges-also"
        for p in "${!seen[@]}"; do
            [ -n "${known[$p]:-}" ] || continue
            if [ -n "${half[$p]:-}" ]; then echo "Remv $p [1.0]"; else echo "Purg $p [1.0]"; fi
        done ;;
    *) echo "apt-get stand-in: unexpected $simulate/$action" >&2; exit 1 ;;
esac'
# dpkg --purge: removes nothing that an installed package it does not remove needs (those it
# refuses it names, and fails), and purges the rest, half-installed ones too.
stand_in dpkg '
[ "$1" = --purge ] || { echo "dpkg stand-in: unexpected $*" >&2; exit 1; }
shift
as_root
[ -e "$m/purge-fails" ] && { echo "dpkg: error: dpkg frontend lock was locked by another process" >&2; exit 2; }
[ ! -e "$m/while-purging" ] || /bin/bash "$m/while-purging" || exit
declare -A going
roots=()
for p; do going[$p]=1; done
while read -r p; do [ -n "${going[$p]:-}" ] || roots+=("$p"); done < "$m/installed"
follow needs "${roots[@]}"
purged=()
for p; do
    if [ -n "${seen[$p]:-}" ]; then echo "dpkg: dependency problems prevent removal of $p" >&2; else purged+=("$p"); fi
done
[ ${#purged[@]} -eq 0 ] || echo "purge ${purged[*]}" >> "$m/log"
declare -A gone
for p in "${purged[@]}"; do gone[$p]=1; done
for f in installed config-files deselected; do
    lines=()
    while read -r p rest; do [ -n "${gone[$p]:-}" ] || lines+=("$p${rest:+ $rest}"); done < "$m/$f"
    { [ ${#lines[@]} -eq 0 ] || printf "%s\n" "${lines[@]}"; } > "$m/$f"
done
[ ${#purged[@]} -eq $# ]'
# Lists the packages marked automatic, or marks packages, on a copy of apt's marks or on the real
# ones.
stand_in apt-mark '
copy=false
if [[ "$1 $2" == "-o Dir::State::extended_states="* ]]; then
    marks=${2#*=}
    shift 2
    copy=true
fi
action=$1
shift
[ ! -e "$m/apt-mark-fails" ] || { echo "E: Could not open file $m/root/var/lib/apt/extended_states - open (13: Permission denied)" >&2; exit 100; }
if [ "$action" = showauto ]; then
    declare -A asked
    for p; do asked[$p]=1; done
    while read -r p; do [ $# -eq 0 ] || [ -n "${asked[$p]:-}" ] && echo "$p"; done < "$m/auto"
    exit 0
fi
[ "$action" = auto ] || [ "$action" = manual ] || { echo "apt-mark stand-in: unexpected $action" >&2; exit 1; }
declare -A installed
while read -r p; do installed[$p]=1; done < "$m/installed"
for p; do [ -n "${installed[$p]:-}" ] || { echo "E: Unable to locate package $p" >&2; exit 100; }; done
if $copy; then
    [ "$action" = auto ] || exit 0
    printf "%s\n" "$@" >> "$marks"
    exit 0
fi
as_root
echo "mark-$action $*" >> "$m/log"
declare -A marks
while read -r p; do marks[$p]=1; done < "$m/auto"
for p; do if [ "$action" = auto ]; then marks[$p]=1; else unset "marks[$p]"; fi; done
{ [ ${#marks[@]} -eq 0 ] || printf "%s\n" "${!marks[@]}"; } > "$m/auto"'
# The accounts: those in $m/passwd ("NAME:x:UID:..." lines), then the machine's own.
stand_in getent '
[ "$1" = passwd ] || exit 2
while read -r id; do [ "$id" != "$2" ] || { echo "getent: the directory does not answer" >&2; exit 1; }; done < "$m/lookup-fails"
while IFS=: read -r name _ id rest; do [ "$id" != "$2" ] || { echo "$name:x:$id:$rest"; exit 0; }; done < "$m/passwd"
exec /usr/bin/getent "$@"'
stand_in locale 'printf "C\nC.utf8\nPOSIX\n"; [ ! -e "$m/de-locale" ] || echo de_DE.utf8'
stand_in localedef '
case $1 in
    --delete-from-archive) as_root; shift; echo "delete $*" >> "$m/log"; rm -f "$m/de-locale" ;;
    --list-archive) [ ! -e "$m/de-locale" ] || echo de_DE.utf8; [ ! -e "$m/other-locale" ] || echo en_GB.utf8 ;;
    *) as_root; : > "$m/de-locale" ;;
esac'
}
# A sudo that runs what it is given (root) or one that refuses, as for a user it does not let in.
sudo_lets_in() { stand_in sudo 'while [[ ${1:-} == -* ]]; do shift; done; [ $# -eq 0 ] || { export STAND_IN_SUDO=1; exec "$@"; }'; }
sudo_refuses() { stand_in sudo 'exit 1'; }
