#!/usr/bin/env bash
# The LV2 bundle the build made: lilv's lv2ls and lv2info list and describe it without a
# warning, and loading the plug-in as the build does to write the bundle's data files (JUCE's
# juce_lv2_helper) leaves nothing in HOME and writes what a full instance would describe.
# Arguments: the bundle, the helper.
set -euo pipefail
bundle=$1
helper=$2
uri=https://www.morvel.example/lv2/morvel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "$*"; status=1; }

# Only the build's folder: HOME's ~/.lv2 would also be read.
mkdir "$work/home"
lilv() { HOME=$work/home LV2_PATH=$(dirname "$bundle") "$@" 2>"$work/stderr"; }
listed=$(lilv lv2ls)
[ "$listed" = "$uri" ] || fail "lv2ls lists \"$listed\", not $uri"
[ -s "$work/stderr" ] && fail "lv2ls warns: $(cat "$work/stderr")"
info=$(lilv lv2info "$uri")
[ -s "$work/stderr" ] && fail "lv2info warns: $(cat "$work/stderr")"
for line in "Name: *Morvel" "Homepage: *https://www.morvel.example/" "Class: *http://lv2plug.in/ns/extensions/ui#X11UI" \
            "Symbol: *audio_out_1" "Symbol: *audio_out_2" "Symbol: *in" "http://lv2plug.in/ns/ext/state#interface"; do
    grep -q "$line" <<<"$info" || fail "lv2info shows no \"$line\""
done

# The helper as the build runs it, in an empty HOME; then a copy under another name, which
# gets the full processor.
describe() {
    mkdir -p "$work/$1/home" "$work/$1/bundle"
    cp "$bundle/libMorvel.so" "$work/$1/bundle/"
    cp "$helper" "$work/$1/$2"
    (cd "$work/$1" && HOME=$work/$1/home "./$2" "$work/$1/bundle/libMorvel.so") || fail "$2 failed"
}
describe build juce_lv2_helper
describe full full_processor_helper
left=$(find "$work/build/home" -mindepth 1)
[ -z "$left" ] || fail "the build's load of the plug-in left in HOME: $left"
for ttl in manifest.ttl dsp.ttl ui.ttl; do
    cmp -s "$work/build/bundle/$ttl" "$bundle/$ttl" || fail "$ttl differs from the bundle's"
    cmp -s "$work/build/bundle/$ttl" "$work/full/bundle/$ttl" || fail "$ttl differs from what a full instance describes"
done
exit $status
