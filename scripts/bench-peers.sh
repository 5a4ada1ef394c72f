#!/usr/bin/env bash
# Measures Morvel against amsynth (a light synthesizer that does not oversample, Debian's
# VST2) in one run, through the in-repo host: real-time factors of held chords with single
# blocks' times, memory per extra instance, and the time a new instance takes until it
# answers. The chords run in rounds, each measuring amsynth and then Morvel's cases back to
# back (A/B/A/B...), so a ratio compares figures taken under the same load; the table shows
# the median of the rounds' ratios and their spread. Keeps every JSON result in
# build/bench-peers/results.jsonl.
#
#   bash scripts/bench-peers.sh [--seconds S] [--rounds R] [--warmup S] [--instances N]
#                               [--memory-instances M] [--per-cpu]
#
# --per-cpu adds, after the table, the heaviest patch pinned to each vCPU in turn (taskset; the
# slowest one is what a user may get) and the default state's cost per audio second for 1,
# 16 and 17 held notes pinned to the last vCPU (a voice past a full group of filter lanes
# against the average one).
#
# Timings follow the machine's load: run it on an idle machine and compare figures of the
# same run only.
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
cd "$(dirname "$0")/.."

seconds=10 rounds=5 warmup=2 instances=5 memory_instances=10 per_cpu=0
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift ;;
        --rounds) rounds="$2"; shift ;;
        --warmup) warmup="$2"; shift ;;
        --instances) instances="$2"; shift ;;
        --memory-instances) memory_instances="$2"; shift ;;
        --per-cpu) per_cpu=1 ;;
        *) echo "usage: $0 [--seconds S] [--rounds R] [--warmup S] [--instances N] [--memory-instances M] [--per-cpu]" >&2; exit 2 ;;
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
at_exit 'rm -rf "$home"'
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
bench() { run "$1" bench "$2" --seconds "$seconds" --runs 1 --warmup "$warmup" "${@:3}"; }
loads() { run "$1" load-time "$2" --instances "$instances"; }
memory() { run "$1" memory "$2" --instances "$memory_instances"; }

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
for r in $(seq "$rounds"); do
    if [ -n "$amsynth_vst" ]; then
        bench "amsynth_8.$r" "$amsynth_vst" --notes 8
    fi
    bench "morvel_8.$r" "$vst3" --notes 8
    bench "morvel_8_tables.$r" "$vst3" --notes 8 "${three_tables[@]}"
    # 32 notes, unison 5, three wave-table oscillators, filter on: see bench/states/.
    bench "morvel_heaviest.$r" "$vst3" --notes 32 --state-in bench/states/heaviest.xml
done
memory morvel_vst3_memory "$vst3"
memory morvel_vst2_memory "$vst2"
loads morvel_vst3_load "$vst3"
loads morvel_vst2_load "$vst2"
if [ -n "$amsynth_vst" ]; then
    memory amsynth_memory "$amsynth_vst"
    loads amsynth_load "$amsynth_vst"
fi
load_after="$(uptime)"

field() { [ -n "${result[$1]:-}" ] && jq -r "$2" <<< "${result[$1]}" || echo "-"; }
# over_rounds NAME FIELD min|max|median: over the rounds that produced the field.
over_rounds() {
    local values=() r v
    for r in $(seq "$rounds"); do
        v="$(field "$1.$r" "$2")"
        [ "$v" != "-" ] && [ "$v" != "null" ] && values+=("$v")
    done
    [ ${#values[@]} -eq 0 ] && { echo "-"; return; }
    printf '%s\n' "${values[@]}" | sort -g | awk -v how="$3" '{ v[NR] = $1 } END {
        if (how == "min") x = v[1]; else if (how == "max") x = v[NR]
        else x = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f", x }'
}
# ratios NAME: Morvel / amsynth per round, one a line.
ratios() {
    local r a b
    for r in $(seq "$rounds"); do
        a="$(field "$1.$r" .median)" b="$(field "amsynth_8.$r" .median)"
        [ "$a" != "-" ] && [ "$b" != "-" ] && awk -v a="$a" -v b="$b" 'BEGIN { if (b > 0) printf "%.2f\n", a / b }'
    done
}
summary() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "-"; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f (%.2f-%.2f)", m, v[1], v[NR] }'; }
ratio() { [ "$1" != "-" ] && [ "$2" != "-" ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }' || echo "-"; }
row() { printf "%-44s %9s %9s %18s   %s\n" "$@"; }

echo "load before: $load_before"
echo "load after:  $load_after"
echo "$rounds rounds of $seconds s after $warmup s of warm-up, 48 kHz, 256-sample blocks (deadline $(field morvel_8.1 .deadline_ms) ms)"
echo
row "real-time factor (median of rounds)" "Morvel" "amsynth" "ratio (min-max)" "Morvel's rounds (min-max); by CPU time; goal"
amsynth_rt="$(over_rounds amsynth_8 .median median)"
for c in "morvel_8|default state, 8 notes|$amsynth_rt|>= amsynth" \
         "morvel_8_tables|8 notes, three wave-table oscillators|$amsynth_rt|" \
         "morvel_heaviest|32 notes, unison 5, 3 wave tables, filter|-|>= 2.0"; do
    IFS='|' read -r name label peer goal <<< "$c"
    value="$(over_rounds "$name" .median median)"
    per_round="-"
    [ "$peer" != "-" ] && per_round="$(ratios "$name" | summary)"
    row "$label" "$value" "$peer" "$per_round" \
        "$(over_rounds "$name" .median min)-$(over_rounds "$name" .median max); $(over_rounds "$name" .cpu_median median); $goal"
done
if [ -n "$amsynth_vst" ]; then
    echo "per-round ratios, default state: $(ratios morvel_8 | paste -sd ' ')"
fi
echo
row "single blocks (ms, median of rounds)" "first" "median" "worst (max)" "goal"
for c in "amsynth_8|amsynth, 8 notes|" "morvel_8|Morvel, default state, 8 notes|first: a few blocks" \
         "morvel_heaviest|Morvel, heaviest patch, 32 notes|first < deadline"; do
    IFS='|' read -r name label goal <<< "$c"
    row "$label" "$(over_rounds "$name" .first_block_ms median)" "$(over_rounds "$name" .median_block_ms median)" \
        "$(over_rounds "$name" .worst_block_ms median) ($(over_rounds "$name" .worst_block_ms max))" "$goal"
done
echo "first: the block with the chord's note-ons; worst: the slowest after it, warm-up included"
echo
row "memory (MB VmRSS, $memory_instances in one process)" "first" "per extra" "extra (min-max)" "goal"
for c in "morvel_vst3_memory|Morvel VST3|<= 6" "morvel_vst2_memory|Morvel VST2|" "amsynth_memory|amsynth VST2|"; do
    IFS='|' read -r name label goal <<< "$c"
    row "$label" "$(field "$name" .first_mb)" "$(field "$name" .per_extra_mb)" \
        "$(field "$name" '"\(.extra_mb | min)-\(.extra_mb | max)"')" "$goal"
done
echo
row "new instance until it answers (ms)" "Morvel" "amsynth" "ratio" "goal"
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
echo "ratio: Morvel / amsynth of the same round (the 8-note rows against amsynth's 8 notes). JSON: $out/results.jsonl"

if [ "$per_cpu" = 1 ]; then
    # By CPU time of the audio thread (cpu_median), which the band-limiting threads of a new
    # instance do not share; at least 3 s of warm-up lets them finish first.
    pinned_warmup="$(awk -v w="$warmup" 'BEGIN { print (w < 3 ? 3 : w) }')"
    echo
    echo "heaviest patch pinned to one vCPU (load before: $(uptime | sed 's/.*load/load/'))"
    row "vCPU" "factor" "by CPU" "" "runs (min-max)"
    for cpu in $(seq 0 $(($(nproc) - 1))); do
        pin=(taskset -c "$cpu")
        run "heaviest_cpu$cpu" bench "$vst3" --notes 32 --state-in bench/states/heaviest.xml --seconds "$seconds" --runs "$rounds" \
            --warmup "$pinned_warmup"
        pin=()
        row "$cpu" "$(field "heaviest_cpu$cpu" .median)" "$(field "heaviest_cpu$cpu" .cpu_median)" "" "$(field "heaviest_cpu$cpu" '"\(.factors | min)-\(.factors | max)"'); >= 2.0"
    done
    echo
    # Pinned to one vCPU, as a thread that moves between fast and slow vCPUs costs one or the
    # other from run to run. One round measures the three counts one after the other, so that
    # each round's ratio compares figures taken under the same load; the median of the
    # rounds' ratios is the figure.
    held_cpu=$(($(nproc) - 1))
    echo "default state, held notes pinned to vCPU $held_cpu: CPU ms per audio second, $rounds rounds of 1, 16 and 17 notes back to back (load: $(uptime | sed 's/.*load/load/'))"
    declare -A costs
    ratios=()
    for r in $(seq 1 "$rounds"); do
        declare -A cost
        for notes in 1 16 17; do
            pin=(taskset -c "$held_cpu")
            run "held_${notes}.$r" bench "$vst3" --notes "$notes" --seconds "$seconds" --runs 1 --warmup "$pinned_warmup"
            pin=()
            cost[$notes]="$(field "held_${notes}.$r" .cpu_median | awk '{ if ($1 > 0) printf "%.2f", 1000 / $1; else print "-" }')"
            costs[$notes]="${costs[$notes]:-} ${cost[$notes]}"
        done
        ratios+=("$(awk -v a="${cost[1]}" -v b="${cost[16]}" -v c="${cost[17]}" 'BEGIN {
            if (a == "-" || b == "-" || c == "-" || b <= a) { print "-"; exit }
            printf "%.2f", (c - b) / ((b - a) / 15) }')")
    done
    median_of() { tr ' ' '\n' | grep -v -e '^$' -e '^-$' | sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2); else print "-" }'; }
    for notes in 1 16 17; do
        row "$notes notes (median; rounds:${costs[$notes]})" "$(echo "${costs[$notes]}" | median_of)" "" "" ""
    done
    echo "17th voice against an average one of the 2nd-16th, per round: ${ratios[*]}; median $(echo "${ratios[*]}" | median_of)x (goal <= 2)"
fi
