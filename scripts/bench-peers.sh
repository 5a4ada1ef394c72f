#!/usr/bin/env bash
# Measures Morvel against amsynth (a light synthesizer that does not oversample, Debian's
# VST2) in one run, through the in-repo host: real-time factors of held chords and the time
# a new instance takes until it answers. Prints a table with the ratios Morvel / amsynth and
# keeps every JSON result in build/bench-peers/results.jsonl.
#
#   bash scripts/bench-peers.sh [--seconds S] [--runs K] [--warmup S] [--instances N] [--per-cpu]
#
# --per-cpu adds, after the table, the heaviest patch pinned to each vCPU in turn (taskset; the
# slowest one is what a user may get) and the default state's cost per audio second for 1, 8,
# 16 and 17 held notes (a voice past a full group of filter lanes against the average one).
#
# Timings follow the machine's load: run it on an idle machine and compare figures of the
# same run only.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=10 runs=5 warmup=2 instances=5 per_cpu=0
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift ;;
        --runs) runs="$2"; shift ;;
        --warmup) warmup="$2"; shift ;;
        --instances) instances="$2"; shift ;;
        --per-cpu) per_cpu=1 ;;
        *) echo "usage: $0 [--seconds S] [--runs K] [--warmup S] [--instances N] [--per-cpu]" >&2; exit 2 ;;
    esac
    shift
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

# run NAME COMMAND PLUGIN [OPTIONS...]: the JSON (the last line) into results, by name; the
# host runs under the command in pin (taskset), when there is one.
declare -A result
pin=()
run() {
    local name="$1" json
    shift
    if json="$(HOME="$home" "${pin[@]}" "$host" "$@" 2> "$out/$name.log" | tail -n 1)" && [ -n "$json" ]; then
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

if [ "$per_cpu" = 1 ]; then
    # By CPU time of the audio thread (cpu_median), which the band-limiting threads of a new
    # instance do not share; at least 3 s of warm-up lets them finish first.
    pinned_warmup="$(awk -v w="$warmup" 'BEGIN { print (w < 3 ? 3 : w) }')"
    echo
    echo "heaviest patch pinned to one vCPU (load before: $(uptime | sed 's/.*load/load/'))"
    row "vCPU" "factor" "by CPU" "" "runs (min-max)"
    for cpu in $(seq 0 $(($(nproc) - 1))); do
        pin=(taskset -c "$cpu")
        run "heaviest_cpu$cpu" bench "$vst3" --notes 32 --state-in bench/states/heaviest.xml --seconds "$seconds" --runs "$runs" \
            --warmup "$pinned_warmup"
        pin=()
        row "$cpu" "$(field "heaviest_cpu$cpu" .median)" "$(field "heaviest_cpu$cpu" .cpu_median)" "" "$(spread "heaviest_cpu$cpu"); >= 2.0"
    done
    echo
    echo "default state, held notes: CPU ms per audio second (load: $(uptime | sed 's/.*load/load/'))"
    declare -A cost
    for notes in 1 8 16 17; do
        bench "held_$notes" "$vst3" --notes "$notes"
        cpu_factor="$(field "held_$notes" .cpu_median)"
        cost[$notes]="$(awk -v f="$cpu_factor" 'BEGIN { if (f > 0) printf "%.1f", 1000 / f; else print "-" }')"
        row "$notes notes" "${cost[$notes]}" "" "" ""
    done
    awk -v a="${cost[1]}" -v b="${cost[16]}" -v c="${cost[17]}" 'BEGIN {
        if (a == "-" || b == "-" || c == "-") exit
        average = (b - a) / 15
        printf "17th voice %.1f ms against %.1f ms for an average one of the 2nd-16th (%.1fx; goal <= 2)\n", c - b, average, (c - b) / average
    }'
fi
