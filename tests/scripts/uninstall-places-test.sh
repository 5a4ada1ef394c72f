#!/usr/bin/env bash
# uninstall.sh and the places it knows by what they are, on the stand-in machine
# (uninstall-fixture.sh), as root and as a real unprivileged user (setpriv), with real mounts in
# a mount namespace of the test's own; it needs root. Each run finishes:
#   - the clone inside ~/Morvel, the script run through a bind mount of it elsewhere: ~/Morvel
#     stays with the clone, byte for byte, and says why;
#   - ~/.vst3 a link to the clone's build/plugins: the plug-in there stays with the clone, byte
#     for byte, and says why;
#   - a program holding another program's file in a folder that goes once empty (~/.local), or
#     in it (a shell in ~/.vst, left empty, beside a process whose folder cannot be read): it
#     stops nothing, and what it uses stays;
#   - the clone's build/ on a tmpfs, or a link to a folder on another disk, with ~/.vst3 linked
#     into it, the clone beside the home or in it (~/morvel): the plug-in there stays with the
#     clone, byte for byte, and the end says so;
#   - ~/.lv2 bind-mounted from the clone's build/lv2: the plug-in there stays, and the end says so;
#   - /etc/default/locale sets the tests' locale with export: the locale stays, and locales with
#     it, and says why.
# The record lacks the machine's part (bare_record), but for the locale's case. WHO (user or root)
# runs only that one's cases.
set -euo pipefail
SCRIPT=$1
only=${2:-}
tests=${0%/*}
[[ $0 == */* ]] || tests=.
source "$tests/mounts-fixture.sh"
bare_cases=true

# The clone in ~/Morvel/src, reached through a bind mount of that folder elsewhere.
clone_through_mount() {
    mkdir -p "$home/Morvel/src" "$machine/bound"
    chown --reference="$home/Morvel" "$home/Morvel/src"
    mv "$clone" "$home/Morvel/src/morvel"
    mount --bind "$home/Morvel/src" "$machine/bound"
    clone=$machine/bound/morvel
}
# ~/.vst3 a link to the clone's build/plugins, where the plug-in lies: the folder that held it
# (the clone's owner's, as the home is) moved there.
linked_plugins() {
    mv "$home/.vst3" "$clone/build/plugins"
    ln -s "$clone/build/plugins" "$home/.vst3"
    [ -O "$clone" ] || chown -h --reference="$clone" "$home/.vst3"
}
# The clone's build/ on a disk of its own (a tmpfs, for speed) or a link to a scratch folder on
# another disk, and ~/.vst3 a link to build/plugins, where the plug-in lies.
build_on_tmpfs() {
    mount -t tmpfs -o mode=755 scratch "$clone/build"
    [ -O "$clone" ] || chown --reference="$clone" "$clone/build"
    linked_plugins
}
build_elsewhere() {
    mkdir -p "$machine/scratch"
    [ -O "$clone" ] || chown --reference="$clone" "$machine/scratch"
    mount --bind "$machine/scratch" "$machine/scratch"
    mv "$clone/build" "$machine/scratch/"
    ln -s "$machine/scratch/build" "$clone/build"
    [ -O "$clone" ] || chown -h --reference="$clone" "$clone/build"
    linked_plugins
}
# The clone in the home, as ~/morvel.
in_home() {
    mv "$clone" "$home/morvel"
    clone=$home/morvel
}
# ~/.lv2 bind-mounted from the clone's build/lv2, where the plug-in lies.
bound_lv2() {
    mkdir "$clone/build/lv2"
    mv "$home/.lv2/Morvel.lv2" "$clone/build/lv2/"
    [ -O "$clone" ] || chown --reference="$clone" "$clone/build/lv2"
    mount --bind "$clone/build/lv2" "$home/.lv2"
}
# A process whose folder cannot be read, as another user's is not: one that has ended, but not
# yet been waited for.
hold_unreadable() {
    hold bash -c 'sleep 0 & exec sleep 60'
    local ended= i key state
    for ((i = 0; i < 200; i++)); do
        read -r ended _ < "/proc/${holders[-1]}/task/${holders[-1]}/children" || true
        state=
        [ -z "$ended" ] || while read -r key state _; do [ "$key" != State: ] || break; done < "/proc/$ended/status" || true
        [ "$state" != Z ] || break
        read -r -t 0.05 -u "$nap" _ || true
    done
    ln -s "/proc/$ended" "$root/proc/$ended"
}
# What the clone's build/ holds, wherever it lies, into VAR (through a file: a substitution would
# be a process more).
build_listing() { # VAR
    find "$clone/build/" -printf '%P %y %m %s\n' | LC_ALL=C sort > "$machine/build.listing"
    printf -v "$1" %s "$(<"$machine/build.listing")"
}
# Whether the clone's listing is LISTING; build/'s so.
clone_listed() { listing > "$machine/after.listing" && [ "$(<"$machine/after.listing")" = "$1" ]; } # LISTING
build_listed() { local now; build_listing now && [ "$now" = "$1" ]; } # LISTING
# /etc/default/locale sets the tests' locale, with export: the locale stays, and locales with it.
default_locale() {
    full_record
    echo 'export LANG=de_DE.UTF-8' > "$root/etc/default/locale"
    echo "package locales" >> "$home/.local/share/morvel/installed"
    echo locales >> "$machine/installed"
    want_log=$without_locale
}
without_locale=$'purge a b\nmark-auto c\nmark-auto pre-marked'
for who in user root; do
    [ -z "$only" ] || [ "$who" = "$only" ] || continue
    for case in \
        "$who|clone_through_mount||clone_listed \"\$before\" && [ -e \"\$home/Morvel/presets/mine.xml\" ] && [[ \$output == *'~/Morvel stays: your clone lies in it'* ]]" \
        "$who|linked_plugins||clone_listed \"\$before\" && [[ \$output == *'~/.vst3/Morvel.vst3 stays: it lies in your clone'* ]]" \
        "$who|hold \"\${as_case[@]}\" sleep 60 3<\"\$home/.local/bin/other-tool\"||[ -e \"\$home/.local/bin/other-tool\" ]" \
        "$who|hold_unreadable && hold \"\${as_case[@]}\" bash -c 'cd \"\$1\" && exec sleep 60' _ \"\$home/.vst\"||[ -d \"\$home/.vst\" ] && [[ \$output == *'~/.vst stays: a program is in it (process '* ]]" \
        "$who|build_on_tmpfs && build_listing built||clone_listed \"\$before\" && build_listed \"\$built\" && [[ \$output == *'~/.vst3/Morvel.vst3 stays: it lies in your clone'* ]]" \
        "$who|build_elsewhere && build_listing built||clone_listed \"\$before\" && build_listed \"\$built\" && [[ \$output == *'~/.vst3/Morvel.vst3 stays: it lies in your clone'* ]]" \
        "$who|in_home && build_on_tmpfs && build_listing built||clone_listed \"\$before\" && build_listed \"\$built\" && has_line \"\$output\" \"Morvel's plug-in ~/.vst3/Morvel.vst3 stays where hosts look, as it lies in your clone.\"" \
        "$who|in_home && bound_lv2 && build_listing built||clone_listed \"\$before\" && build_listed \"\$built\" && has_line \"\$output\" '~/.lv2/Morvel.lv2 stays: it lies in your clone' && has_line \"\$output\" \"Morvel's plug-in ~/.lv2/Morvel.lv2 stays where hosts look, as it lies in your clone.\"" \
        "$who|bound_lv2||clone_listed \"\$before\" && [ -e \"\$clone/build/lv2/Morvel.lv2/x\" ]" \
        "$who|default_locale||[ -e \"\$root/usr/lib/locale/locale-archive\" ] && has_line \"\$(<\"\$machine/installed\")\" locales && [[ \$output == *\"the locale de_DE.utf8 stays: \$root/etc/default/locale sets it\"* ]] && [[ \$output == *\"locales (\$root/etc/default/locale sets the default locale)\"* ]]"; do
        user_case "$case"
        clone=$machine/clone
    done
done
exit $status
