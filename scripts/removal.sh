# Sourced by uninstall.sh: whether places can be removed now. What processes hold and where
# they are (read_held, in_use), the mounts (read_mounts), and what would keep rm from removing
# a place or make it reach beyond it, named with the command that mends it (check_removable).
# Reads /proc under $proc (self/mountinfo among it); $uid is this user's number. Needs
# clone-owner.sh's owner_name and chown_spec.

# What root types where a user types sudo.
sudo_='sudo '
[ "$uid" -ne 0 ] || sudo_=

# PATH as this user would type it, quoted for the shell: ~/... in the home that ~ names, where
# that is set, by its name or its real path.
tilde_home= tilde_real=
shown() { # PATH
    local prefix
    for prefix in "$tilde_home" "$tilde_real"; do
        [[ -z $prefix || $1 != "$prefix"/* ]] || { printf '~/%q\n' "${1#"$prefix"/}"; return; }
    done
    printf '%q\n' "$1"
}

# What the processes this user may see hold, this one aside, a line each: "PID<TAB>file<TAB>PATH"
# for a file they map or hold open, "PID<TAB>folder<TAB>PATH" for their current folder (a process
# that ends meanwhile or is not this user's makes the readers fail, which says nothing).
held=
read_held() {
    held=$(cd "$proc" 2>/dev/null && {
        grep -Hs '' [0-9]*/maps | sed -n 's|^\([0-9]*\)/maps:[^ ]* [^ ]* [^ ]* [^ ]* [^ ]* *\(/.*\)$|\1\tfile\t\2|p'
        find [0-9]*/fd [0-9]*/cwd -maxdepth 1 -type l -printf '%p\t%l\n' 2>/dev/null \
            | sed -n 's|^\([0-9]*\)/fd/[0-9]*\t|\1\tfile\t|p; s|^\([0-9]*\)/cwd\t|\1\tfolder\t|p'
    } | sed 's| (deleted)$||' | grep -v "^$$"$'\t' | LC_ALL=C sort -u || true)
}
# The first PATH that a process uses or is in, whole path components compared, as
# "PATH<TAB>PID<TAB>KIND<TAB>HELD"; fails where none is.
in_use() { # PATH...
    [ $# -gt 0 ] || return 1
    printf '%s\n' "$@" | awk -F'\t' 'NR == FNR { sub(/\/$/, ""); path[++n] = $0; next }
        { for (i = 1; i <= n; i++) if ($3 == path[i] || index($3, path[i] "/") == 1) {
              print path[i] "\t" $1 "\t" $2 "\t" $3; found = 1; exit } }
        END { exit !found }' - <(printf '%s\n' "$held")
}
# The mounts, a line each: "MOUNTPOINT<TAB>TYPE<TAB>OPTIONS" (the mount's own options).
mount_table=
read_mounts() {
    mount_table=$(awk '{ for (i = 7; $i != "-"; i++) ; p = $5
        gsub(/\\040/, " ", p); gsub(/\\011/, "\t", p); gsub(/\\012/, "\n", p); gsub(/\\134/, "\\", p)
        print p "\t" $(i + 1) "\t" $6 }' "$proc/self/mountinfo" 2>/dev/null || true)
}

# Fails, unless rm can remove every PATH with all it holds, naming each that it cannot with the
# causes and the command that mends them: a mount point at or below it (rm would reach into
# another file system; nothing below it is looked at), a read-only mount, an immutable or
# append-only file, and, but for root, a folder that this user may not change (their own:
# chmod; another's: chown, and chmod where its owner may not change it either) or another's
# file in another's sticky folder. Looked at in one pass for all, as processes are dear.
check_removable() { # PATH...
    local items=() path i
    for path; do [ ! -e "$path" ] && [ ! -L "$path" ] || items+=("$path"); done
    [ ${#items[@]} -gt 0 ] || return 0
    local parents=() findings
    mapfile -t parents < <(realpath -m -- "${items[@]%/*}")
    # What keeps each item (by its number) from going: "NUMBER<TAB>KIND<TAB>PATH[<TAB>MORE]".
    findings=$({
        local dirs=() dir
        for i in "${!items[@]}"; do
            path=${items[$i]} dir=
            ! [ -d "$path" ] || [ -L "$path" ] || { dir=1; dirs+=("$path"); }
            printf 'I\t%s\t%s\t%s\t%s\n' "$i" "$path" "${parents[$i]}/${path##*/}" "$dir"
            [ "$uid" -ne 0 ] || continue
            # Its folder, which this user must be able to change.
            [ -w "${path%/*}/" ] && [ -x "${path%/*}/" ] || printf 'F\t%s\tfolder\t%s\n' "$i" "${path%/*}"
        done
        sed 's/^/M\t/' <<<"$mount_table"
        { lsattr -d -- "${items[@]%/*}"; find "${items[@]}" -xdev \( -type f -o -type d \) -print0 | xargs -0r lsattr -d --; } \
            2>/dev/null | awk '$1 ~ /[ia]/ { sub(/^[^ ]* /, "L\t"); print }'
        [ "$uid" -eq 0 ] || [ ${#dirs[@]} -eq 0 ] \
            || find "${dirs[@]}" -xdev \( -type d ! \( -readable -writable -executable \) -printf 'B\t%U\t%m\t%p\n' \) , \
                    \( -type d -perm -1000 ! -user "$uid" -printf 'S\t%p\n' \) , \( ! -user "$uid" -printf 'O\t%p\n' \) 2>/dev/null
    } | awk -F'\t' -v OFS='\t' -v uid="$uid" '
        function under(p, q) { return p == q || index(p, q "/") == 1 }
        function owner(p) { for (k = 1; k <= n; k++) if (under(p, item[k])) return k }
        $1 == "I" { n++; num[n] = $2; item[n] = $3; real[n] = $4; dir[n] = $5
                    parent[n] = $3; sub(/\/[^\/]*$/, "", parent[n]); rparent[n] = $4; sub(/\/[^\/]*$/, "", rparent[n]); next }
        $1 == "F" { print $2, $3, $4; next }
        $1 == "M" { for (k = 1; k <= n; k++) {
                        if (dir[k] && under($2, real[k])) print num[k], "mount", $2, $3
                        if (($2 == "/" || under(rparent[k], $2)) && length($2) >= best[k]) {
                            best[k] = length($2); on[k] = $2; ro[k] = ("," $4 ",") ~ /,ro,/ } }
                    next }
        $1 == "L" { locked[$2]; for (k = 1; k <= n; k++) if (under($2, item[k]) || $2 == parent[k]) print num[k], "locked", $2; next }
        $1 == "B" { if (!($4 in locked) && (k = owner($4))) print num[k], ($2 == uid ? "mine" : "theirs"), $4, $3; next }
        $1 == "S" { sticky[$2]; next }
        $1 == "O" { p = $2; sub(/\/[^\/]*$/, "", p); if ((p in sticky) && (k = owner($2))) print num[k], "theirs", $2; next }
        END { for (k = 1; k <= n; k++) if (ro[k]) print num[k], "ro", on[k] }' | LC_ALL=C sort -s -t$'\t' -k1,1n)
    [ -n "$findings" ] || return 0
    local problems=() kind what more last=
    local causes=() mends=() locked=() theirs=() mine=() folder= chmod_too=false ro=
    flush() {
        [ -n "$last" ] || return 0
        path=${items[$last]}
        # On a read-only mount every folder refuses change: the mount is the cause.
        if [ ${#causes[@]} -gt 0 ]; then
            :
        elif [ -n "$ro" ]; then
            causes+=("it lies on the read-only mount $(shown "$ro")")
            mends+=("${sudo_}mount -o remount,rw $(shown "$ro")")
        else
            if [ ${#locked[@]} -gt 0 ]; then
                causes+=("$(example "${locked[@]}") is immutable or append-only")
                mends+=("${sudo_}chattr -ia ${locked[*]}")
            fi
            if [ -n "$folder" ]; then
                if [ -O "$folder" ]; then causes+=("its folder $(shown "$folder") is yours, but you may not change it")
                else causes+=("its folder $(shown "$folder") is $(owner_name "$folder/")'s"); mends+=("sudo chown $(chown_spec) $(shown "$folder")"); fi
                mends+=("chmod u+rwx $(shown "$folder")")
            fi
            if [ ${#theirs[@]} -gt 0 ]; then
                causes+=("it holds $(example "${theirs[@]}"), which $([ ${#theirs[@]} -eq 1 ] && echo is || echo are) not yours")
                mends+=("sudo chown -R $(chown_spec) $(shown "$path")")
            fi
            [ ${#mine[@]} -eq 0 ] || causes+=("it holds $(example "${mine[@]}"), a folder of yours that you may not change")
            [ ${#mine[@]} -eq 0 ] && ! $chmod_too || mends+=("chmod -R u+rwX $(shown "$path")")
        fi
        if [ ${#causes[@]} -gt 0 ]; then
            local joined
            printf -v joined '%s; ' "${causes[@]}"
            printf -v joined '%s: %smend with: %s' "$(shown "$path")" "$joined" "${mends[0]}"
            [ ${#mends[@]} -eq 1 ] || joined+=$(printf ' && %s' "${mends[@]:1}")
            problems+=("$joined")
        fi
        causes=() mends=() locked=() theirs=() mine=() folder= chmod_too=false ro=
    }
    while IFS=$'\t' read -r i kind what more; do
        [ "$i" = "$last" ] || { flush; last=$i; }
        case $kind in
            mount)
                causes+=("$(shown "$what") is a mount point ($more)")
                if [[ $more == fuse* ]] && [ "$uid" -ne 0 ]; then mends+=("fusermount3 -u $(shown "$what")")
                else mends+=("${sudo_}umount $(shown "$what")"); fi ;;
            ro) ro=$what ;;
            locked) locked+=("$(shown "$what")") ;;
            folder) folder=$what ;;
            theirs|mine)
                if [ "$kind" = mine ]; then mine+=("$(shown "$what")"); else theirs+=("$(shown "$what")"); fi
                [ -z "$more" ] || [ $((8#$more & 8#700)) -eq $((8#700)) ] || chmod_too=true ;;
        esac
    done <<<"$findings"
    flush
    [ ${#problems[@]} -gt 0 ] || return 0
    echo "These cannot be removed as they are:" >&2
    printf '  %s\n' "${problems[@]}" >&2
    echo "then run the uninstall again; nothing was removed" >&2
    exit 1
}
# FIRST, or FIRST and N more.
example() { # PATH...
    printf '%s' "$1"
    [ $# -eq 1 ] || printf ' and %d more' $(($# - 1))
}
