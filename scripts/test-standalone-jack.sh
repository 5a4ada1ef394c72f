#!/usr/bin/env bash
# The standalone app on a real JACK server (Debian's jackd2, its dummy driver, 48 kHz, 256
# frames, a server name of its own), under an Xvfb of its own with its audio settings set to
# JACK:
#   - with the server running, Morvel's two outputs appear and are connected, its audio
#     callback runs (the server's DSP load, the share of each cycle its clients take, rises
#     with Morvel's processing; the previews cannot tell, since the editor draws them itself
#     when no audio runs), and the app quits when its window is closed, leaving the server
#     running;
#   - with no server, and when the server stops under the running app, the app says so in a
#     message box and still quits when asked.
# Run by the test suite; by hand: bash scripts/test-standalone-jack.sh [APP] (with
# MORVEL_JACK_TEST_SHOTS=FOLDER it leaves screenshots there; needs imagemagick).
set -euo pipefail
cd "$(dirname "$0")/.."
app=$(realpath "${1:-build/Morvel_artefacts/Release/Standalone/Morvel}")
server=morvel-test-$$
work=$(mktemp -d)
pids=()
# Ends what it started, killing what does not end within 5 s of being asked (a JACK client can
# hang in its own signal handler), and removes the semaphores and sockets that the server and
# its clients leave in /dev/shm under this server's name alone.
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for _ in $(seq 50); do
        local alive=false
        for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=true; done
        $alive || break
        sleep 0.1
    done
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -f /dev/shm/jack_sem."$(id -u)_${server}"_* /dev/shm/jack_"${server}"_*
    rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
# A tool with a time limit in seconds, killed 2 s after it is asked to end: a JACK client
# stopped with SIGTERM can deadlock in its own handler and never end.
bounded() { timeout -k 2 "$@"; }
export JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1

# Every run starts from these settings: JACK as the device, three wave-table oscillators (a
# state document in the app's settings, in JUCE's Base64), and no version check.
juce_base64() {
    python3 -c '
import sys
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
data = sys.stdin.buffer.read()
bits = len(data) * 8
chars = []
for i in range((bits + 5) // 6):
    value = 0
    for b in range(6):
        k = i * 6 + b
        if k < bits and (data[k // 8] >> (k % 8)) & 1:
            value |= 1 << b
    chars.append(table[value])
print("%d.%s" % (len(data), "".join(chars)))'
}
state=$(printf '<Morvel><params><data_71 value="0.02"/><data_121 value="0.02"/><data_171 value="0.02"/></params></Morvel>' | juce_base64)
fresh_home() {
    rm -rf "$work/home"
    mkdir -p "$work/home/.config" "$work/home/Morvel"
    cat > "$work/home/Morvel/Morvel.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="connectivityProbeAddress" val="off"/>
</PROPERTIES>
XML
    cat > "$work/home/.config/Morvel.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
  <VALUE name="filterState" val="$state"/>
</PROPERTIES>
XML
}

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")

jack_pid=
start_server() {
    jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
    jack_pid=$!
    pids+=("$jack_pid")
    bounded 25 jack_wait -w -t 20 >/dev/null || { cat "$work/jackd.log"; fail "the JACK server did not start"; exit 1; }
}
stop_server() {
    kill "$jack_pid"
    for _ in $(seq 50); do kill -0 "$jack_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$jack_pid" 2>/dev/null || true
    wait "$jack_pid" 2>/dev/null || true
}
# The server's ports with their connections, or nothing where it does not answer.
ports_now() { bounded 5 jack_lsp -c 2>/dev/null || true; }
# Whether Morvel's outputs are there and each is connected to its playback port.
connected() {
    local ports n=1 port
    ports=$(ports_now)
    for port in out_1 out_2; do
        grep -A1 "^Morvel:$port$" <<<"$ports" | grep -q "system:playback_$n" || return 1
        n=$((n + 1))
    done
}

app_pid=
window=
start_app() {
    fresh_home
    HOME=$work/home "$app" >"$work/app-$1.log" 2>&1 &
    app_pid=$!
    pids+=("$app_pid")
    window=
    # Up to a minute: a loaded machine starts it slowly.
    local deadline=$((SECONDS + 60))
    while [ $SECONDS -lt $deadline ]; do
        window=$(xdotool search --pid "$app_pid" --name '^Morvel$' 2>/dev/null | head -1) && [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || { fail "$1: the app's window did not show"; return 1; }
}
# The message box, by its title; dismissed with Return, as a user would.
wait_for_message() {
    local box=
    local deadline=$((SECONDS + 30))
    while [ $SECONDS -lt $deadline ]; do
        # Once shown: a window found by its name may not be mapped yet, and X refuses it the focus.
        box=$(xdotool search --onlyvisible --name '^Morvel: no sound output$' 2>/dev/null | head -1) && [ -n "$box" ] && break
        sleep 0.2
    done
    [ -n "$box" ] || { fail "$1: no message box says that there is no sound"; return 0; }
    [ -n "${MORVEL_JACK_TEST_SHOTS:-}" ] && xwd -silent -root | convert xwd:- "$MORVEL_JACK_TEST_SHOTS/${1// /-}.png"
    for _ in $(seq 10); do bounded 5 xdotool windowfocus --sync "$box" key Return 2>/dev/null && break; sleep 0.2; done
    for _ in $(seq 50); do xdotool search --name '^Morvel: no sound output$' >/dev/null 2>&1 || return 0; sleep 0.1; done
    fail "$1: the message box stayed after Return"
}
# Closes the main window with the close button of its title bar (JUCE draws it: no window
# manager runs) and waits for the app to end.
quit_app() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove $((X + WIDTH - 17)) $((Y + 14)) click 1
    local code=0
    # Up to 30 s: on a loaded machine the audio device and the editor take seconds to close.
    local deadline=$((SECONDS + 30))
    while [ $SECONDS -lt $deadline ]; do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$app_pid" 2>/dev/null; then
        fail "$1: the app did not quit within 30 s of its window being closed"
        kill -9 "$app_pid"
    fi
    wait "$app_pid" || code=$?
    [ "$code" -eq 0 ] || fail "$1: the app exited with $code"
}

# 1. No server: a message.
start_app no-server
wait_for_message "no server"
quit_app "no server"

# The median of the server's DSP load (in %) over about three seconds, as jack_cpu_load prints it
# once a second.
dsp_load() {
    { bounded 3.5 stdbuf -oL jack_cpu_load 2>/dev/null || true; } | awk '/DSP load/ { print $NF }' | sort -g | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : -1) }'
}

# 2. A server: the outputs, the audio callback, a clean quit.
start_server
idle_load=$(dsp_load)
start_app running
# The app registers its ports first and connects them after: wait for both, up to 30 s.
deadline=$((SECONDS + 30))
until connected || [ $SECONDS -ge $deadline ]; do sleep 0.2; done
ports=$(ports_now)
for port in out_1 out_2; do
    grep -q "^Morvel:$port$" <<<"$ports" || fail "no port Morvel:$port: $(tr '\n' ' ' <<<"$ports")"
done
n=1
for port in out_1 out_2; do
    grep -A1 "^Morvel:$port$" <<<"$ports" | grep -q "system:playback_$n" || fail "Morvel:$port is not connected to system:playback_$n"
    n=$((n + 1))
done
sleep 2
[ -n "${MORVEL_JACK_TEST_SHOTS:-}" ] && xwd -silent -root | convert xwd:- "$MORVEL_JACK_TEST_SHOTS/running.png"
# Morvel's blocks take some of each 5.3 ms cycle even without a note (the output stage and the
# effects run on silence): 1-3 % on an AMD EPYC, 0.35-4 % on an Intel Xeon; the dummy
# driver alone takes 0.02-0.3 %. Rising by 0.1 % and to twice the idle load tells either.
running_load=$(dsp_load)
echo "the server's DSP load: $idle_load % alone, $running_load % with Morvel"
awk -v a="$idle_load" -v b="$running_load" 'BEGIN { exit !(a >= 0 && b >= a + 0.1 && b >= 2 * a) }' \
    || fail "the server's DSP load did not rise with Morvel: its audio callback did not run"
quit_app running
bounded 10 jack_wait -c >/dev/null || fail "the JACK server stopped when the app quit"
ports_now | grep -q '^Morvel:' && fail "Morvel's ports are still there after it quit"

# 3. The server stops under the running app.
start_app "server stops"
for _ in $(seq 100); do ports_now | grep -q '^Morvel:out_1$' && break; sleep 0.2; done
stop_server
wait_for_message "server stopped"
kill -0 "$app_pid" 2>/dev/null || fail "the app ended when the server stopped"
quit_app "server stopped"

[ $status -eq 0 ] && echo "standalone on JACK: ports, audio callback, quit, no server and a stopped server all as expected"
exit $status
