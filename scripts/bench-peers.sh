#!/usr/bin/env bash
# Measures Morvel against amsynth (a light synthesizer that does not oversample, Debian's
# VST2) in one run, through the in-repo host: real-time factors of held chords and the time
# a new instance takes until it answers. Prints a table with the ratios Morvel / amsynth and
# keeps every JSON result in build/bench-peers/results.jsonl.
#
#   bash scripts/bench-peers.sh [--seconds S] [--runs K] [--warmup S] [--instances N]
#
# Timings follow the machine's load: run it on an idle machine and compare figures of the
# same run only.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=10 runs=5 warmup=2 instances=5
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2" ;;
        --runs) runs="$2" ;;
        --warmup) warmup="$2" ;;
        --instances) instances="$2" ;;
        *) echo "usage: $0 [--seconds S] [--runs K] [--warmup S] [--instances N]" >&2; exit 2 ;;
    esac
    shift 2
done

bash scripts/install-packages.sh amsynth jq
amsynth_vst="$(dpkg -L amsynth | grep -E '/vst/[^/]*\.so$' | head -n 1 || true)"

MORVEL_TARGETS="morvel-host Morvel_VST3 Morvel_VST" bash scripts/build.sh > /dev/null
host=build/tools/morvel-host
vst3=build/Morvel_artefacts/Release/VST3/Morvel.vst3
vst2=build/Morvel_artefacts/Release/VST/Morvel.so

out=build/bench-peers
mkdir -p "$out"
: > "$out/results.jsonl"
# New instances of both plug-ins: the user's settings, tables and banks stay out. amsynth
# wants ~/.local/share to exist for its own folder (else it warns and goes on).
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.local/share"

# run NAME COMMAND PLUGIN [OPTIONS...]: the JSON (the last line) into results, by name.
declare -A result
run() {
    local name="$1" json
    shift
    if json="$(HOME="$home" "$host" "$@" 2> "$out/$name.log" | tail -n 1)" && [ -n "$json" ]; then
        echo "$json" >> "$out/results.jsonl"
        result[$name]="$json"
    else
        echo "$name: failed, see $out/$name.log" >&2
        result[$name]=""
    fi
}
bench() { run "$1" bench "$2" --seconds "$seconds" --runs "$runs" --warmup "$warmup" "${@:3}"; }
loads() { run "$1" load-time "$2" --instances "$instances"; }

load_before="$(uptime)"
# Three wave-table oscillators sounding over the default state (the filter stays on, as
# a new instance has it). Indices from services/ParameterLayout.h.
three_tables=(
    --param 71=0.02   # oscillator 0 type: 2 = wave table (type / 100)
    --param 121=0.02  # oscillator 1 type
    --param 171=0.02  # oscillator 2 type
    --param 64=0.8    # oscillator 0 volume
    --param 114=0.8   # oscillator 1 volume
    --param 164=0.8   # oscillator 2 volume
)
if [ -n "$amsynth_vst" ]; then
    bench amsynth_8 "$amsynth_vst" --notes 8
fi
bench morvel_8 "$vst3" --notes 8
bench morvel_8_tables "$vst3" --notes 8 "${three_tables[@]}"
# 32 notes, unison 5, three wave-table oscillators, filter on: see bench/states/.
bench morvel_heaviest "$vst3" --notes 32 --state-in bench/states/heaviest.xml
loads morvel_vst3_load "$vst3"
loads morvel_vst2_load "$vst2"
if [ -n "$amsynth_vst" ]; then
    loads amsynth_load "$amsynth_vst"
fi
load_after="$(uptime)"

field() { [ -n "${result[$1]:-}" ] && jq -r "$2" <<< "${result[$1]}" || echo "-"; }
ratio() { [ "$1" != "-" ] && [ "$2" != "-" ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }' || echo "-"; }
spread() { field "$1" '"\(.factors | min)-\(.factors | max); by CPU time \(.cpu_median)"'; }
row() { printf "%-52s %10s %10s %9s   %s\n" "$@"; }

amsynth_rt="$(field amsynth_8 .median)"
echo "load before: $load_before"
echo "load after:  $load_after"
echo "$seconds s x $runs runs after $warmup s of warm-up, 48 kHz, 256-sample blocks; $instances instances for load times"
echo
row "real-time factor (median of runs; higher is faster)" "Morvel" "amsynth" "ratio" "Morvel's runs (min-max); goal"
for c in "morvel_8|default state, 8 notes|$amsynth_rt|>= amsynth" \
         "morvel_8_tables|8 notes, three wave-table oscillators|$amsynth_rt|" \
         "morvel_heaviest|32 notes, unison 5, 3 wave tables, filter|-|>= 2.0"; do
    IFS='|' read -r name label peer goal <<< "$c"
    value="$(field "$name" .median)"
    row "$label" "$value" "$peer" "$(ratio "$value" "$peer")" "$(spread "$name"); $goal"
done
echo
row "new instance until it answers (ms; lower is faster)" "Morvel" "amsynth" "ratio" "goal"
amsynth_first="$(field amsynth_load .first_ms)"
amsynth_later="$(field amsynth_load .later_median_ms)"
for c in "morvel_vst3_load|VST3" "morvel_vst2_load|VST2"; do
    IFS='|' read -r name format <<< "$c"
    first="$(field "$name" .first_ms)"
    later="$(field "$name" .later_median_ms)"
    row "$format, first in the process" "$first" "$amsynth_first" "$(ratio "$first" "$amsynth_first")" "< 250"
    row "$format, later ones (median; max $(field "$name" .later_max_ms))" "$later" "$amsynth_later" "$(ratio "$later" "$amsynth_later")" "< 100"
done
echo
if [ -z "$amsynth_vst" ]; then
    echo "amsynth's VST2 was not found in the package: Morvel only"
fi
echo "ratio: Morvel / amsynth (for the 8-note rows, against amsynth's 8 notes). JSON: $out/results.jsonl"
