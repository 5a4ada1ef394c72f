#!/usr/bin/env bash
# Installs the standalone app for the user: the `morvel` command in ~/.local/bin (the app
# itself), and a menu entry in ~/.local/share/applications that starts it, with the logo as
# its icon in ~/.local/share/icons. Usage: install-menu-entry.sh APP [HOME]
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
cd "$(dirname "$0")/.."
app=$1
home=${2:-$HOME}
bin=$home/.local/bin
applications=$home/.local/share/applications
icons=$home/.local/share/icons/hicolor/256x256/apps
mkdir -p "$bin" "$applications" "$icons"
install -m 755 "$app" "$bin/morvel"
install -m 644 resources/desktop/morvel.png "$icons/morvel.png"
# The command by its full path (a menu's environment need not have ~/.local/bin on PATH),
# quoted as the desktop entry format asks: \ " ` $ escaped for the command line and once more
# for the string, % doubled.
command=$bin/morvel
command=${command//\\/\\\\\\\\}
for c in '"' '`' '$'; do command=${command//"$c"/\\\\$c}; done
command=${command//%/%%}
while IFS= read -r line; do
    [ "$line" = "Exec=morvel" ] && line="Exec=\"$command\""
    printf '%s\n' "$line"
done < resources/desktop/morvel.desktop > "$applications/morvel.desktop"
echo "installed $bin/morvel, $applications/morvel.desktop and $icons/morvel.png"
