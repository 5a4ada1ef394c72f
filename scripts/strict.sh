# Sourced first by every script: it stops at the first command that fails (set -e, also inside
# functions and pipelines), and a stop that the script does not word itself ends with a line that
# names the command, its exit code, its file and line; one by a signal (Ctrl-C, a hang-up, kill)
# with a line that names the signal. What a script registers with at_exit runs before that line,
# however the script ends: where it words the stop itself, it sets strict_worded.
set -eEuo pipefail
strict_failed=
# The failing pipeline's codes, read before anything else in the trap resets them.
trap 'strict_codes="${PIPESTATUS[*]}" strict_failed="$BASH_COMMAND" strict_file="${BASH_SOURCE[0]}" strict_line=$LINENO' ERR
strict_at_exit=() strict_signal= strict_worded=false strict_deferred=
# A signal ends the script at once; between strict_defer and strict_signals, at strict_signals.
strict_signals() {
    local name
    # (Their numbers written out: kill -l in a command substitution would start a process each.)
    for name in INT:2 TERM:15 HUP:1; do trap "strict_signal=SIG${name%:*}; exit $((128 + ${name#*:}))" "${name%:*}"; done
    [ -z "$strict_deferred" ] || kill -s "$strict_deferred" $$
}
strict_defer() {
    local name
    for name in INT TERM HUP; do trap "strict_deferred=$name" $name; done
}
strict_signals
at_exit() { # COMMAND (as for trap)
    strict_at_exit+=("$1")
}
# FOLDER's physical path into VAR, there and back rather than in a subshell (a process each), for
# the scripts that find their clone before they source the rest.
physical() { # VAR FOLDER
    local _here=$PWD
    CDPATH= cd -P -- "$2" || return
    printf -v "$1" %s "$PWD"
    cd -- "$_here" 2>/dev/null || true
}
strict_exit() {
    local code=$? command
    trap - ERR
    local step
    for step in "${strict_at_exit[@]}"; do eval "$step" || true; done
    if [ -n "$strict_signal" ]; then
        $strict_worded || echo "${0##*/} was interrupted ($strict_signal)" >&2
        return 0
    fi
    [ "$code" -ne 0 ] && [ -n "$strict_failed" ] && ! $strict_worded || return 0
    command=${strict_failed%%$'\n'*}
    [ "$command" = "$strict_failed" ] || command+=" …"
    # Of a pipeline, the command names only its last part: its line, with every part's code.
    if [[ $strict_codes == *" "* ]]; then
        local lines=()
        mapfile -s $((strict_line - 1)) -n 1 lines < "$strict_file" 2>/dev/null || true
        read -r command <<<"${lines[0]:-$command}"
        command+=" (exit codes $strict_codes)"
    fi
    echo "${0##*/} stopped: this failed with exit code $code (${strict_file#"$PWD"/}, line $strict_line): $command" >&2
}
trap strict_exit EXIT
