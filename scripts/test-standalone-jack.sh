#!/usr/bin/env bash
# The standalone app on a real JACK server (Debian's jackd2, its dummy driver, 48 kHz, 256
# frames, a server name of its own), under an Xvfb of its own with its audio settings set to
# JACK:
#   - with the server running, Morvel's two outputs appear and are connected, its audio
#     callback runs (the server's DSP load, the share of each cycle its clients take, rises
#     while Morvel runs and falls when it quits; the previews cannot tell, since the editor
#     draws them itself when no audio runs), and the app quits when its window is closed,
#     leaving the server running;
#   - with no server, and when the server stops under the running app, the app says so in a
#     message box and still quits when asked.
# Run by the test suite; by hand: bash scripts/test-standalone-jack.sh [APP] (with
# MORVEL_JACK_TEST_SHOTS=FOLDER it leaves screenshots there; needs imagemagick).
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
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
at_exit cleanup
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
# Xvfb writes its display's number once it takes connections.
deadline=$((SECONDS + 30))
until [ -s "$work/display" ] || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start within 30 s"; exit 1; }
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
# The app's main window, by its pid and name, once mapped; nothing when there is none. JUCE
# makes it twice while the app starts: the title bar's buttons change the window's style
# after it is first put on the screen, and a new style takes a new X window. The first one,
# never mapped, is gone a moment later; the mapped one stays. Found anew for each use.
main_window() {
    { bounded 5 xdotool search --onlyvisible --pid "$app_pid" --name '^Morvel$' 2>/dev/null || true; } | head -1
}
# A window by its title once mapped: a window found by its name may not be mapped yet, and X
# refuses it the focus.
shown_window() {
    { bounded 5 xdotool search --onlyvisible --name "$1" 2>/dev/null || true; } | head -1
}
start_app() {
    fresh_home
    HOME=$work/home "$app" >"$work/app-$1.log" 2>&1 &
    app_pid=$!
    pids+=("$app_pid")
    # Up to a minute: a loaded machine starts it slowly.
    local deadline=$((SECONDS + 60))
    until [ -n "$(main_window)" ]; do
        kill -0 "$app_pid" 2>/dev/null || { cat "$work/app-$1.log"; fail "$1: the app ended before it mapped a window named Morvel"; exit 1; }
        [ $SECONDS -lt $deadline ] || { fail "$1: no window named Morvel of the app (pid $app_pid) was mapped within 60 s"; exit 1; }
        sleep 0.2
    done
}
# The message box, by its title; dismissed with Return, as a user would.
wait_for_message() {
    local title='^Morvel: no sound output$' box
    local deadline=$((SECONDS + 30))
    until [ -n "$(shown_window "$title")" ]; do
        [ $SECONDS -lt $deadline ] || { fail "$1: no message box says that there is no sound"; return 0; }
        sleep 0.2
    done
    [ -n "${MORVEL_JACK_TEST_SHOTS:-}" ] && xwd -silent -root | convert xwd:- "$MORVEL_JACK_TEST_SHOTS/${1// /-}.png"
    # Until it goes: the box is found again for each try, as a window found before may be gone.
    deadline=$((SECONDS + 30))
    while box=$(shown_window "$title") && [ -n "$box" ]; do
        [ $SECONDS -lt $deadline ] || { fail "$1: the message box stayed after Return"; return 0; }
        if bounded 5 xdotool windowfocus --sync "$box" key Return 2>/dev/null; then
            # Time to close before another Return.
            local closing=$((SECONDS + 3))
            while [ $SECONDS -lt $closing ] && [ -n "$(shown_window "$title")" ]; do sleep 0.1; done
        else
            sleep 0.2
        fi
    done
}
# Closes the main window with the close button of its title bar (JUCE draws it: no window
# manager runs) and waits for the app to end.
quit_app() {
    local window geometry key value x= y= width=
    window=$(main_window)
    [ -n "$window" ] || { fail "$1: no mapped window named Morvel of the app (pid $app_pid) to close"; exit 1; }
    geometry=$(bounded 5 xdotool getwindowgeometry --shell "$window" 2>&1) \
        || { fail "$1: xdotool read no geometry of the app's window $window: $geometry"; exit 1; }
    while IFS== read -r key value; do
        case $key in X) x=$value ;; Y) y=$value ;; WIDTH) width=$value ;; esac
    done <<<"$geometry"
    [ -n "$x" ] && [ -n "$y" ] && [ -n "$width" ] || { fail "$1: no position and width in xdotool's geometry of window $window: $geometry"; exit 1; }
    bounded 5 xdotool mousemove $((x + width - 17)) $((y + 14)) click 1 \
        || { fail "$1: xdotool could not click the close button of window $window"; exit 1; }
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

# The median of the server's DSP load (in %) over about five seconds, as jack_cpu_load prints it
# once a second (the first values may still carry a client's arrival or departure); -1 when it
# printed fewer than three.
dsp_load() {
    { bounded 5.5 stdbuf -oL jack_cpu_load 2>/dev/null || true; } | awk '/DSP load/ { print $NF }' | sort -g \
        | awk '{ v[NR] = $1 } END { print (NR >= 3 ? v[int((NR + 1) / 2)] : -1) }'
}

# 2. A server: the outputs, the audio callback, a clean quit.
start_server
load_before=$(dsp_load)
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
# The load is the share of each 5.3 ms cycle from its start until the last client is done. The
# dummy driver alone takes 0.02-0.6 %, beside busy loops too. An active client adds its own
# time and the time the server waits for its thread to wake: 0.35-5 % on an idle machine,
# 2-75 % beside 8 busy loops on 8 processors, and a client whose callback does nothing
# (jack_thru) adds as much as Morvel's silent blocks. So the rise tells that the server calls
# Morvel's callback each cycle, not how much it does there. The load alone is measured before
# the app starts and after it quits, and the rise must stand over both: a machine whose load
# changed between the measurements cannot make one.
running_load=$(dsp_load)
[ -n "${MORVEL_JACK_TEST_SHOTS:-}" ] && xwd -silent -root | convert xwd:- "$MORVEL_JACK_TEST_SHOTS/running.png"
quit_app running
bounded 10 jack_wait -c >/dev/null || fail "the JACK server stopped when the app quit"
ports_now | grep -q '^Morvel:' && fail "Morvel's ports are still there after it quit"
load_after=$(dsp_load)
echo "the server's DSP load: $load_before % before Morvel, $running_load % with it, $load_after % after it"
awk -v a="$load_before" -v b="$running_load" -v c="$load_after" \
    'BEGIN { idle = a > c ? a : c; exit !(a >= 0 && c >= 0 && b >= idle + 0.1 && b >= 2 * idle) }' \
    || fail "the server's DSP load did not rise with Morvel over the load before and after it: its audio callback did not run"

# 3. The server stops under the running app.
start_app "server stops"
deadline=$((SECONDS + 30))
until ports_now | grep -q '^Morvel:out_1$'; do
    [ $SECONDS -lt $deadline ] || { fail "server stops: Morvel's ports did not appear within 30 s"; break; }
    sleep 0.2
done
stop_server
wait_for_message "server stopped"
kill -0 "$app_pid" 2>/dev/null || fail "the app ended when the server stopped"
quit_app "server stopped"

[ $status -eq 0 ] && echo "standalone on JACK: ports, audio callback, quit, no server and a stopped server all as expected"
exit $status
