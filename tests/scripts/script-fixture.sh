#!/usr/bin/env bash
# Makes in FOLDER, once for the suite, the stand-in machine with the uninstall's fixture beside it
# (stand-in-machine.sh, uninstall-fixture.sh), which each script test copies: starting programs
# is dear, and making it starts some hundreds (git among them). The machine is left as
# stand-in-machine.sh makes it: no sudo, user 1000.
set -euo pipefail
machine=$1
unset MORVEL_SCRIPT_FIXTURE
SCRIPT=$2/scripts/uninstall.sh
rm -rf "$machine"
mkdir -p "$machine"
source "$(dirname "$0")/uninstall-fixture.sh"
trap - EXIT
rm -f "$bin/sudo" "$machine/nap"
echo 1000 > "$machine/uid"
