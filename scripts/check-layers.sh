#!/usr/bin/env bash
# Checks that our includes point down the layers only, and prints the folder-level include
# graph: services <- engine <- plugin (processor) <- editor (framework) <- panels (sections)
# <- window (window, main component, entry point), with expression beside services. Exits
# non-zero on any include that points up.
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
cd "$(dirname "$0")/.."

# Folders that each layer may include from, its own among them.
declare -A allowed=(
    [expression]="expression"
    [services]="services"
    [engine]="services expression engine"
    [plugin]="services expression engine plugin"
    [editor]="services expression engine plugin editor"
    [panels]="services expression engine plugin editor panels"
    [window]="services expression engine plugin editor panels window"
)

status=0
declare -A edges=()
for layer in expression services engine plugin editor panels window; do
    [ -d "$layer" ] || continue
    # One pass over the layer's files (a process per file took a minute on a loaded machine).
    while IFS=: read -r file target; do
        [[ "$target" == */* ]] || continue # a generated header or one beside the file
        folder=${target%%/*}
        [ "$folder" = resources ] && continue
        if [[ " ${allowed[$layer]} " != *" $folder "* ]]; then
            echo "upward include: $file includes $target" >&2
            status=1
        fi
        [ "$folder" != "$layer" ] && edges["$layer -> $folder"]=1
    done < <(grep -rE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$layer" \
                 | sed -n 's/^\([^:]*\):[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1:\2/p' | sort)
done

printf '%s\n' "${!edges[@]}" | sort
exit $status
