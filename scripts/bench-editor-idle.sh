#!/usr/bin/env bash
# Measures what an open but idle editor costs: starts the standalone on its own Xvfb server
# with its editor open, parks the pointer in the screen's corner (outside the window), or
# with --pointer-over rests it on an empty spot of the editor (the effects section's free
# space, as a musician's pointer rests while thinking over a sound), lets it settle, and
# reads the CPU time of each of its threads over a stretch, twice: as the kernel's ticks count
# it (/proc/<pid>/task/*/stat, what top and ps show) and as the scheduler's run time
# (.../schedstat, exact). Ticks miss much of a thread that wakes often for a few microseconds
# (an idle processor's tick is stopped), so the run time reads higher. Prints a table (per
# cent of one core: the message thread, JUCE's timer thread, the rest) and one JSON line.
#
#   bash scripts/bench-editor-idle.sh [--pointer-over] [--seconds S] [--settle S] [--binary PATH]
#
# Builds the standalone unless --binary names one. Runs with a temporary HOME, so the
# user's settings stay out and new ones are left behind. Figures follow the machine's
# load: the load before and after is printed beside them.
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
cd "$(dirname "$0")/.."

usage="usage: $0 [--pointer-over] [--seconds S] [--settle S] [--binary PATH]"
seconds=30 settle=10 binary="" pointer=off
while [ $# -gt 0 ]; do
    case "$1" in
        --pointer-over) pointer=over; shift; continue ;;
        --seconds) seconds="$2" ;;
        --settle) settle="$2" ;;
        --binary) binary="$2" ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
    [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
    shift 2
done

bash scripts/install-packages.sh xvfb xdotool
if [ -z "$binary" ]; then
    MORVEL_TARGETS="Morvel_Standalone" bash scripts/build.sh > /dev/null
    binary=build/Morvel_artefacts/Release/Standalone/Morvel
fi
[ -x "$binary" ] || { echo "no standalone at $binary" >&2; exit 1; }

home="$(mktemp -d)"
pid="" server=""
cleanup() {
    # Only what this script started: the standalone, then its X server.
    [ -n "$pid" ] && kill "$pid" 2> /dev/null || true
    [ -n "$server" ] && kill "$server" 2> /dev/null || true
    wait 2> /dev/null || true
    rm -rf "$home"
}
at_exit cleanup

# A free display number, from the server itself.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$home/display" 2> "$home/xvfb.log" &
server=$!
for _ in $(seq 100); do [ -s "$home/display" ] && break; sleep 0.1; done
[ -s "$home/display" ] || { echo "Xvfb did not start" >&2; cat "$home/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$home/display")"

HOME="$home" "$binary" > "$home/out.log" 2>&1 &
pid=$!
sleep 2
kill -0 "$pid" 2> /dev/null || { echo "the standalone ended while starting" >&2; cat "$home/out.log" >&2; exit 1; }
if [ "$pointer" = over ]; then
    # Through the window's middle, to rest low in the effects section's free space (at 70 %
    # of the width, 4 % of the height above the bottom: right of the folded effects).
    window="$(timeout -k 2 20 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)" || true
    [ -n "$window" ] || { echo "the standalone's window did not show" >&2; exit 1; }
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT / 2))
    sleep 0.5
    xdotool mousemove --window "$window" $((WIDTH * 70 / 100)) $((HEIGHT * 96 / 100))
    where="over the editor at $((WIDTH * 70 / 100)),$((HEIGHT * 96 / 100)) of its ${WIDTH}x${HEIGHT} window"
else
    xdotool mousemove 0 0
    where="parked off the window"
fi
sleep "$settle"
kill -0 "$pid" 2> /dev/null || { echo "the standalone ended while settling" >&2; cat "$home/out.log" >&2; exit 1; }

# tid comm ticks (user + system) run-time (ns, -1 without schedstat) per thread; comm may
# hold blanks, inside parentheses.
snapshot() {
    for task in /proc/"$pid"/task/*; do
        run="$(cut -d ' ' -f 1 "$task/schedstat" 2> /dev/null || echo -1)"
        sed -E 's/^([0-9]+) \((.*)\) [A-Za-z] (.*)$/\1\t\2\t\3/' "$task/stat" 2> /dev/null \
            | awk -F'\t' -v run="${run:--1}" '{ split($3, f, " "); printf "%s\t%s\t%d\t%s\n", $1, $2, f[12] + f[13], run }'
    done
}

load_before="$(uptime)"
snapshot > "$home/before.tsv"
sleep "$seconds"
snapshot > "$home/after.tsv"
load_after="$(uptime)"

hz="$(getconf CLK_TCK)"
# The message thread is the process's main thread (tid = pid); JUCE names its timer thread.
awk -F'\t' -v pid="$pid" -v hz="$hz" -v secs="$seconds" \
    -v before="$load_before" -v after="$load_after" -v where="$where" -v mode="$pointer" '
    NR == FNR { start[$1] = $3; startRun[$1] = $4; next }
    {
        pct = 100.0 * ($3 - ($1 in start ? start[$1] : 0)) / hz / secs
        run = 100.0 * ($4 - ($1 in startRun ? startRun[$1] : 0)) / 1e9 / secs
        if ($4 < 0) noRun = 1
        if ($1 == pid) { message += pct; messageRun += run }
        else if ($2 == "JUCE Timer") { timer += pct; timerRun += run }
        else { others += pct; othersRun += run; if (pct > 0 || run >= 0.005) { busy[$2] += pct; busyRun[$2] += run } }
        total += pct; totalRun += run
        threads++
    }
    function row(name, a, b) { printf "%-28s %8.2f %8s\n", name, a, noRun ? "-" : sprintf ("%.2f", b) }
    END {
        printf "load before: %s\nload after:  %s\n", before, after
        printf "standalone, editor open, idle for %d s, the pointer %s (per cent of one core)\n\n", secs, where
        printf "%-28s %8s %8s\n", "thread", "ticks", "run time"
        row("message thread", message, messageRun)
        row("JUCE timer thread", timer, timerRun)
        row("others (" threads - 2 " threads)", others, othersRun)
        for (name in busy) row("  " name, busy[name], busyRun[name])
        row("total", total, totalRun)
        if (noRun) totalRun = messageRun = timerRun = othersRun = -1
        printf "\n{\"pointer\":\"%s\",\"seconds\":%d,\"total\":%.3f,\"message_thread\":%.3f,\"timer_thread\":%.3f,\"others\":%.3f,\"threads\":%d,",
               mode, secs, total, message, timer, others, threads
        printf "\"run_total\":%.3f,\"run_message_thread\":%.3f,\"run_timer_thread\":%.3f,\"run_others\":%.3f}\n",
               totalRun, messageRun, timerRun, othersRun
    }' "$home/before.tsv" "$home/after.tsv"
