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
# WHO (user or root) runs only that one's cases.
set -euo pipefail
SCRIPT=$1
only=${2:-}
source "$(dirname "$0")/mounts-fixture.sh"

# The clone in ~/Morvel/src, reached through a bind mount of that folder elsewhere.
clone_through_mount() {
    mkdir -p "$home/Morvel/src" "$machine/bound"
    chown --reference="$home/Morvel" "$home/Morvel/src"
    mv "$clone" "$home/Morvel/src/morvel"
    mount --bind "$home/Morvel/src" "$machine/bound"
    clone=$machine/bound/morvel
}
# ~/.vst3 a link to the clone's build/plugins, where the plug-in lies.
linked_plugins() {
    mkdir "$clone/build/plugins"
    mv "$home/.vst3/Morvel.vst3" "$clone/build/plugins/"
    rmdir "$home/.vst3"
    ln -s "$clone/build/plugins" "$home/.vst3"
    chown -h --reference="$clone" "$clone/build/plugins" "$home/.vst3"
}
# The clone's build/ on a disk of its own (a tmpfs, for speed) or a link to a scratch folder on
# another disk, and ~/.vst3 a link to build/plugins, where the plug-in lies.
build_on_tmpfs() {
    mount -t tmpfs -o mode=755 scratch "$clone/build"
    chown --reference="$clone" "$clone/build"
    linked_plugins
}
build_elsewhere() {
    mkdir -p "$machine/scratch"
    chown --reference="$clone" "$machine/scratch"
    mount --bind "$machine/scratch" "$machine/scratch"
    mv "$clone/build" "$machine/scratch/"
    ln -s "$machine/scratch/build" "$clone/build"
    chown -h --reference="$clone" "$clone/build"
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
    chown --reference="$clone" "$clone/build/lv2"
    mount --bind "$clone/build/lv2" "$home/.lv2"
}
# A process whose folder cannot be read, as another user's is not: one that has ended, but not
# yet been waited for.
hold_unreadable() {
    hold bash -c 'sleep 0 & exec sleep 60'
    local ended=
    for _ in $(seq 200); do
        read -r ended _ < "/proc/${holders[-1]}/task/${holders[-1]}/children" || true
        [ -n "$ended" ] && grep -q '^State:.Z' "/proc/$ended/status" && break
        sleep 0.05
    done
    ln -s "/proc/$ended" "$root/proc/$ended"
}
# What the clone and its build/ hold, wherever build/ lies.
build_listing() { (cd "$clone/build/" && find . -printf '%p %y %m %s\n' | LC_ALL=C sort); }
# /etc/default/locale sets the tests' locale, with export: the locale stays, and locales with it.
default_locale() {
    echo 'export LANG=de_DE.UTF-8' > "$root/etc/default/locale"
    echo "package locales" >> "$home/.local/share/morvel/installed"
    echo locales >> "$machine/installed"
    want_log=$without_locale
}
without_locale=$(printf 'purge a b\nmark-auto c\nmark-auto pre-marked')
for who in user root; do
    [ -z "$only" ] || [ "$who" = "$only" ] || continue
    for case in \
        "$who|clone_through_mount||[ \"\$(listing)\" = \"\$before\" ] && [ -e \"\$home/Morvel/presets/mine.xml\" ] && grep -qF '~/Morvel stays: your clone lies in it' <<<\"\$output\"" \
        "$who|linked_plugins||[ \"\$(listing)\" = \"\$before\" ] && grep -qF '~/.vst3/Morvel.vst3 stays: it lies in your clone' <<<\"\$output\"" \
        "$who|hold \"\${as_case[@]}\" sleep 60 3<\"\$home/.local/bin/other-tool\"||[ -e \"\$home/.local/bin/other-tool\" ]" \
        "$who|hold_unreadable && hold \"\${as_case[@]}\" bash -c 'cd \"\$1\" && exec sleep 60' _ \"\$home/.vst\"||[ -d \"\$home/.vst\" ] && grep -qF '~/.vst stays: a program is in it (process ' <<<\"\$output\"" \
        "$who|build_on_tmpfs && built=\$(build_listing)||[ \"\$(listing)\" = \"\$before\" ] && [ \"\$(build_listing)\" = \"\$built\" ] && grep -qF '~/.vst3/Morvel.vst3 stays: it lies in your clone' <<<\"\$output\"" \
        "$who|build_elsewhere && built=\$(build_listing)||[ \"\$(listing)\" = \"\$before\" ] && [ \"\$(build_listing)\" = \"\$built\" ] && grep -qF '~/.vst3/Morvel.vst3 stays: it lies in your clone' <<<\"\$output\"" \
        "$who|in_home && build_on_tmpfs && built=\$(build_listing)||[ \"\$(listing)\" = \"\$before\" ] && [ \"\$(build_listing)\" = \"\$built\" ] && grep -qxF \"Morvel's plug-in ~/.vst3/Morvel.vst3 stays where hosts look, as it lies in your clone.\" <<<\"\$output\"" \
        "$who|in_home && bound_lv2 && built=\$(build_listing)||[ \"\$(listing)\" = \"\$before\" ] && [ \"\$(build_listing)\" = \"\$built\" ] && grep -qxF '~/.lv2/Morvel.lv2 stays: it lies in your clone' <<<\"\$output\" && grep -qxF \"Morvel's plug-in ~/.lv2/Morvel.lv2 stays where hosts look, as it lies in your clone.\" <<<\"\$output\"" \
        "$who|bound_lv2||[ \"\$(listing)\" = \"\$before\" ] && [ -e \"\$clone/build/lv2/Morvel.lv2/x\" ]" \
        "$who|default_locale||[ -e \"\$root/usr/lib/locale/locale-archive\" ] && grep -qx locales \"\$machine/installed\" && grep -qF \"the locale de_DE.utf8 stays: \$root/etc/default/locale sets it\" <<<\"\$output\" && grep -qF \"locales (\$root/etc/default/locale sets the default locale)\" <<<\"\$output\""; do
        user_case "$case"
        clone=$machine/clone
    done
done
exit $status
