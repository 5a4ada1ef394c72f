#!/usr/bin/env bash
# Screenshots of the standalone app under Xvfb at GUI sizes 100, 50 and 150 %, and at 200 %
# on a laptop screen of 1366 x 768 (the whole screen, as it opens, while the status line says
# what it did), into docs/images/ (run by hand after scripts/build.sh; installs xvfb and
# imagemagick, whose import and convert take and trim the pictures). The app runs with a
# temporary HOME, so the user's settings are left alone.
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh xvfb imagemagick
app=$PWD/build/Morvel_artefacts/Release/Standalone/Morvel
out=$PWD/docs/images
scheme=${COLOR_SET:-0}
mkdir -p "$out"

# Waits until the window is drawn at its size (two pictures 0.3 s apart of more than one colour
# with the window in the same place: up to a minute on a loaded machine; a status line fading
# changes pixels, not the place), then settle seconds more, and refuses a picture of one colour.
shot() { # size screen settle crop name
    local size=$1 screen=$2 settle=$3 crop=$4 name=$5 home status=0
    home=$(mktemp -d)
    mkdir -p "$home/Morvel"
    cat > "$home/Morvel/Morvel.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="gui_size" val="$size"/>
  <VALUE name="color_set" val="$scheme"/>
</PROPERTIES>
XML
    HOME=$home xvfb-run -a -s "-screen 0 ${screen}x24" bash -c "
        '$app' > /dev/null 2>&1 &
        pid=\$!
        # The number of colours and where the window is (what is not the screen's black).
        look() { import -window root '$home/shot.png' && convert '$home/shot.png' -format '%k %@' info: 2>/dev/null; }
        before=
        deadline=\$((SECONDS + 60))
        while [ \$SECONDS -lt \$deadline ]; do
            now=\$(look)
            [ \"\${now%% *}\" -gt 1 ] && [ \"\$now\" = \"\$before\" ] && break
            before=\$now
            sleep 0.3
        done
        sleep $settle
        import -window root png:- | convert png:- $crop '$out/$name.new'
        kill \$pid" || status=$?
    rm -rf "$home"
    local count
    count=$(convert "$out/$name.new" -format %k info: 2>/dev/null || echo 0)
    if [ "$status" -ne 0 ] || [ "$count" -le 1 ]; then
        rm -f "$out/$name.new"
        echo "no picture of the window for $name (the screen stayed one colour): nothing written" >&2
        return 1
    fi
    mv "$out/$name.new" "$out/$name"
    echo "wrote $out/$name"
}

for size in 100 50 150; do
    shot $size 1600x1200 1 "-trim +repage" editor-$size.png
done
# Soon after it opens, while the status line says what it did.
shot 200 1366x768 0 "+dither -colors 256" editor-200-on-1366x768.png
