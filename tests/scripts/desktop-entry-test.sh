#!/usr/bin/env bash
# The menu entry and the `morvel` command as install-menu-entry.sh installs them, into a home
# folder whose path needs quoting: desktop-file-validate accepts the entry, its command line
# names the installed command, which is the app, and the icon is the 256 x 256 PNG it names.
set -euo pipefail
install_script=$1
app=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/a home with \$, \", \` and 100%"
mkdir -p "$home"
status=0
fail() { echo "$*"; status=1; }

bash "$install_script" "$app" "$home" >/dev/null
entry=$home/.local/share/applications/morvel.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate refuses $entry"
cmp -s "$app" "$home/.local/bin/morvel" || fail "~/.local/bin/morvel is not the app"
[ -x "$home/.local/bin/morvel" ] || fail "~/.local/bin/morvel is not executable"
icon=$home/.local/share/icons/hicolor/256x256/apps/$(sed -n 's/^Icon=//p' "$entry").png
python3 - "$icon" <<'PY' || fail "the icon $icon is no 256 x 256 PNG"
import struct, sys
data = open(sys.argv[1], "rb").read(24)
sys.exit(0 if data[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", data[16:24]) == (256, 256) else 1)
PY
# The command line as a menu reads it: the string's escapes, then the quoting, then %%.
command=$(python3 - "$entry" <<'PY'
import sys
line = next(l for l in open(sys.argv[1], encoding="utf-8") if l.startswith("Exec="))[5:].rstrip("\n")
text, i = "", 0
while i < len(line):
    if line[i] == "\\" and i + 1 < len(line):
        text += {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(line[i + 1], "\\" + line[i + 1])
        i += 2
    else:
        text += line[i]
        i += 1
assert text.startswith('"') and text.endswith('"'), text
inner, word, i = text[1:-1], "", 0
while i < len(inner):
    if inner[i] == "\\" and i + 1 < len(inner):
        word += inner[i + 1]
        i += 2
    else:
        word += inner[i]
        i += 1
print(word.replace("%%", "%"))
PY
)
[ "$command" = "$home/.local/bin/morvel" ] || fail "the entry starts \"$command\", not $home/.local/bin/morvel"
exit $status
