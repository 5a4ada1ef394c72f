#!/usr/bin/env bash
# The standalone app answers its command line and a missing display in the terminal before
# JUCE starts: --help and --version on stdout with exit 0, an unknown option with exit 2, no
# display with one line that names what it tried and exit 1; never a crash or JACK's lines.
# Usage: standalone-command-line-test.sh APP VERSION
set -euo pipefail
app=$1
version=$2
name=$(basename "$app")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# Where display :0 answers, JUCE opens it when DISPLAY is not set, and so does the app.
default_display=true
[ -e /tmp/.X11-unix/X0 ] && default_display=false

# DISPLAY (- for unset) | exit code | the stream that speaks | what it says, ;-separated | arguments
cases=(
    "-|0|out|$name $version|--version"
    ":987|0|out|Usage: $name ;--help;--version;needs an X display|--help"
    "-|0|out|Usage: $name |-h"
    ":987|2|err|$name: unknown option \"--bogus\"; see \"$name --help\"|--bogus"
    ":987|2|err|unknown option \"-x\"|-x --version"
    "-|1|err|$name: needs an X display to open its window: DISPLAY is not set, and the default display \":0.0\" could not be opened|"
    "|1|err|DISPLAY is not set|"
    ":987|1|err|$name: needs an X display to open its window: could not open display \":987\"|"
    ":987|1|err|could not open display \":987\"|-- --bogus song.mid"
    ":987|1|err|could not open display \":987\"|--juce-gtkwebkitfork-child"
)
for row in "${cases[@]}"; do
    IFS='|' read -r display code stream texts args <<<"$row"
    label="DISPLAY=${display} $name $args"
    if [ "$display" = - ] || [ -z "$display" ]; then
        $default_display || { echo "skipped ($label): display :0 is there"; continue; }
    fi
    env=(env -u DISPLAY HOME="$(mktemp -d -p "$work")")
    [ "$display" = - ] || env+=(DISPLAY="$display")
    got=0
    # shellcheck disable=SC2086 # the arguments are words
    timeout -k 2 20 "${env[@]}" "$app" $args >"$work/out" 2>"$work/err" || got=$?
    [ "$got" -eq "$code" ] || fail "$label: exit code $got, not $code; stderr: $(head -c 600 "$work/err")"
    quiet=err
    [ "$stream" = err ] && quiet=out
    [ -s "$work/$quiet" ] && fail "$label: std$quiet is not empty: $(head -c 600 "$work/$quiet")"
    [ "$stream" = err ] && [ "$(wc -l <"$work/err")" -ne 1 ] && fail "$label: not one line on stderr: $(head -c 600 "$work/err")"
    IFS=';' read -ra wanted <<<"$texts"
    for text in "${wanted[@]}"; do
        grep -qF -- "$text" "$work/$stream" || fail "$label: std$stream lacks \"$text\": $(head -c 600 "$work/$stream")"
    done
    grep -qE 'jack server|Jack[A-Za-z]+::|server socket' "$work/out" "$work/err" && fail "$label: JACK's lines: it started JUCE"
done
# The version is the first line alone.
[ "$(env -u DISPLAY "$app" --version)" = "$name $version" ] || fail "--version prints more than \"$name $version\""
exit $status
