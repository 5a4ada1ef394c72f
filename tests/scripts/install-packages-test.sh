#!/usr/bin/env bash
# A user without root or sudo, or whom sudo refuses, on a machine that lacks packages:
# install-packages.sh names what is missing in a command an administrator can run, exits
# non-zero and runs no apt-get. Stand-ins for id, dpkg-query, apt-get and sudo play that machine.
set -euo pipefail
script=$1
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
for tool in bash grep cat; do
    ln -s "$(command -v "$tool")" "$bin/$tool"
done
printf '#!%s\necho 1000\n' "$(command -v bash)" > "$bin/id"
# ccache and fst-dev are missing, every other package is installed.
printf '#!%s\nfor last; do :; done\ncase "$last" in ccache|fst-dev) exit 1;; esac\necho "install ok installed"\n' \
    "$(command -v bash)" > "$bin/dpkg-query"
printf '#!%s\ntouch "%s/apt-get-ran"\n' "$(command -v bash)" "$bin" > "$bin/apt-get"
chmod +x "$bin/id" "$bin/dpkg-query" "$bin/apt-get"

expected="Root or sudo is needed to install the packages Morvel needs; ask an administrator to run:
    apt-get install --no-install-recommends fst-dev ccache"
status=0
for sudo in none refusing; do
    # A sudo that refuses runs nothing, as sudo does for a user it does not let in.
    [ $sudo = refusing ] && printf '#!%s\nexit 1\n' "$(command -v bash)" > "$bin/sudo" && chmod +x "$bin/sudo"
    for args in "" "--tests"; do
        code=0
        output=$(PATH=$bin "$bin/bash" "$script" $args 2>&1) || code=$?
        if [ "$code" -eq 0 ] || [ -e "$bin/apt-get-ran" ] || [ "$output" != "$expected" ]; then
            echo "install-packages.sh $args, sudo $sudo: exit $code, apt-get $([ -e "$bin/apt-get-ran" ] && echo ran || echo "did not run"), output:"
            echo "$output"
            status=1
        fi
    done
done
exit $status
