#!/usr/bin/env bash
# Counts the processes that a command creates (its own among them, threads not), with its
# seconds: where starting a program costs milliseconds whatever the processors, that count sets
# a script test's time, and it holds on every machine. The command runs in a PID namespace of its
# own (unshare, which needs root), whose last PID is the count; it runs with SIGINT and SIGQUIT
# at their defaults, whatever its caller ignores.
#   bash scripts/count-processes.sh COMMAND...
#       one command: "PROCESSES SECONDS EXIT-CODE"
#   bash scripts/count-processes.sh --tests [BUILD [REGEX]]
#       the script tests of BUILD (build/ unless given) that REGEX matches (all of them unless
#       given), one at a time, after the machine they copy is made: "NAME PROCESSES SECONDS",
#       then the total; a test that fails is named, and the script fails
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
[ "$EUID" -eq 0 ] || { echo "counting needs root (a PID namespace of the command's own)" >&2; exit 1; }
# COMMAND in its namespace, its output as this function's: its count, seconds and exit code into
# the variables counted, took and code.
count() { # COMMAND...
    local start=$EPOCHREALTIME last
    { last=$(env --default-signal=INT,QUIT unshare --pid --fork --mount-proc bash -c '
        code=0; "$@" >&3 2>&4 3>&- 4>&- || code=$?; read -r last < /proc/sys/kernel/ns_last_pid; echo "$last $code"' _ "$@"); } 3>&1 4>&2
    code=${last#* } counted=$((${last% *} - 1))
    took=$(((${EPOCHREALTIME/./} - ${start/./}) / 1000))
    printf -v took '%d.%02d' $((took / 1000)) $((took % 1000 / 10))
}
if [ "${1:-}" != --tests ]; then
    [ $# -gt 0 ] || { echo "usage: $0 COMMAND... | --tests [BUILD [REGEX]]" >&2; exit 2; }
    count "$@"
    echo "$counted $took $code"
    exit 0
fi
build=${2:-build} pattern=${3:-.}
# The script tests, as ctest runs them: name, folder, environment and command, NUL-separated.
mapfile -d '' fields < <(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, re, sys
scripts = re.compile(r"^(script_fixture|build_script|install_packages|setup_owners|uninstall.*)$")
for test in json.load(sys.stdin)["tests"]:
    if not scripts.match(test["name"]) or not re.search(sys.argv[1], test["name"]) and test["name"] != "script_fixture":
        continue
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    env = props.get("ENVIRONMENT", [])
    sys.stdout.write("\0".join([test["name"], props.get("WORKING_DIRECTORY", "."), " ".join(env), str(len(test["command"]))] + test["command"]) + "\0")
' "$pattern")
total=0 failed=()
for ((i = 0; i < ${#fields[@]}; )); do
    name=${fields[i]} dir=${fields[i + 1]} env=${fields[i + 2]} n=${fields[i + 3]}
    command=("${fields[@]:i + 4:n}")
    i=$((i + 4 + n))
    # (The environment's values are paths without blanks: the build tree's.)
    read -ra env <<<"$env"
    count env -C "$dir" "${env[@]}" "${command[@]}" > "$build/count-$name.log" 2>&1 < /dev/null || true
    case $code in 0) ;; 77) name+=" (skipped)" ;; *) failed+=("$name") ;; esac
    [ "$name" = script_fixture ] || total=$((total + counted))
    echo "$name $counted $took"
done
echo "total $total"
[ ${#failed[@]} -eq 0 ] || { echo "failed (their output is in $build/count-NAME.log): ${failed[*]}" >&2; exit 1; }
