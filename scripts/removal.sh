# Sourced by uninstall.sh: whether places can be removed now: whether a process uses or is in
# them (in_use, of $held), and what would keep rm from removing a place or make it reach beyond
# it, mounts among them, named with the mend (check_removable). Reads the mount table under $proc;
# $uid is this user's number. Needs clone-owner.sh's owner_name and chown_spec.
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
# What the processes hold, a line each: "PID<TAB>file<TAB>PATH" for a file they map or hold open,
# "PID<TAB>folder<TAB>PATH" for their current folder.
held=
# Of PATH..., the first that a process uses or is in, whole path components compared, as
# "PATH<TAB>PID<TAB>KIND<TAB>HELD"; fails where none is.
in_use() { # PATH...
    [ $# -gt 0 ] || return 1
    local IFS=$'\n'
    PATHS="$*" awk -F'\t' 'BEGIN { n = split(ENVIRON["PATHS"], path, "\n"); for (i = 1; i <= n; i++) sub(/\/$/, "", path[i]); best = n + 1 }
        { for (i = 1; i < best; i++) if ($3 == path[i] || index($3, path[i] "/") == 1) { best = i; found = path[i] "\t" $1 "\t" $2 "\t" $3; break } }
        END { if (best > n) exit 1; print found }' <<<"$held"
}
# A path that the mount table's escapes hide, given back.
unescaped() { # PATH
    printf '%b' "${1//\\/\\0}"
}

# Fails, unless rm can remove every PATH with all it holds, naming each that it cannot with every
# cause it can see and the command that mends them all: a mount point at or below it, a file
# mounted on it among them (rm would reach into what is mounted there, even of the same file
# system, or fail on it; nested mounts are unmounted in the reverse of the order they were made,
# before any other mend, and what lies on them is theirs, not looked at; the folder a mount
# hides is judged by the one mounted there), a read-only mount, an immutable or append-only
# file, and, but for root, a folder that this user may not open or change (their own: chmod;
# another's: chown, and chmod where its owner may not change it either or this user cannot see
# into it) or another's file in another's sticky folder. Looked at in one pass for all, as
# processes are dear; the mount table is read last, as a mount may be made meanwhile.
check_removable() { # PATH...
    local items=() path i
    for path; do [ ! -e "$path" ] && [ ! -L "$path" ] || items+=("$path"); done
    [ ${#items[@]} -gt 0 ] || return 0
    local parents=() dirs=() findings
    [ -r "$proc/self/mountinfo" ] || { echo "The mount table $proc/self/mountinfo cannot be read, so what rm would reach is unknown" >&2; return 1; }
    mapfile -t parents < <(realpath -m -- "${items[@]%/*}")
    for path in "${items[@]}"; do ! [ -d "$path" ] || [ -L "$path" ] || dirs+=("$path"); done
    # What keeps each item (by its number) from going: "NUMBER<TAB>KIND<TAB>PATH[<TAB>MORE]", every
    # path escaped as the mount table's are. The finders' records end in NUL, with the path last.
    findings=$({
        for i in "${!items[@]}"; do
            printf 'I\t%s\t%s\0R\t%s\t%s\0' "$i" "${items[$i]}" "$i" "${parents[$i]}/${items[$i]##*/}"
            # Its folder, which this user must be able to change.
            if [ "$uid" -ne 0 ] && ! { [ -w "${items[$i]%/*}/" ] && [ -x "${items[$i]%/*}/" ]; }; then
                printf 'F\t%s\t%s\0' "$i" "${items[$i]%/*}"
            fi
        done
        # lsattr's lines end in a newline: a name with one in it is left to rm, which says so.
        { printf '%s\0' "${items[@]%/*}"
          find "${items[@]}" -xdev \( -type f -o -type d \) ! -path $'*\n*' -print0 2>/dev/null; } | xargs -0r lsattr -d -- 2>/dev/null \
            | awk '$1 ~ /[ia]/ { sub(/^[^ ]* /, ""); printf "L\t%s%c", $0, 0 }' || true
        [ "$uid" -eq 0 ] || [ ${#dirs[@]} -eq 0 ] \
            || find "${dirs[@]}" -xdev \( -type d ! \( -readable -writable -executable \) -printf 'B\t%U\t%m\t%p\0' \) , \
                    \( -type d ! \( -readable -executable \) -printf 'U\t%p\0' \) , \
                    \( -type d -perm -1000 ! -user "$uid" -printf 'S\t%p\0' \) , \( ! -user "$uid" -printf 'O\t%p\0' \) 2>/dev/null || true
    } | awk -v RS='\0' -F'\t' -v OFS='\t' -v uid="$uid" '
        function esc(p) { gsub(/\\/, "\\134", p); gsub(/ /, "\\040", p); gsub(/\t/, "\\011", p); gsub(/\n/, "\\012", p); return p }
        # Field N and all after it: the path, whatever tabs it holds.
        function from(n,   s, k) { s = $0; for (k = 1; k < n; k++) s = substr(s, index(s, "\t") + 1); return s }
        function under(p, q) { return p == q || index(p, q "/") == 1 }
        function owner(p) { for (k = 1; k <= n; k++) if (under(p, item[k])) return k }
        # A cause found by the walks, kept until the mounts are known: what lies on a mount inside
        # an item (not the mount point itself) goes with that mount.
        function later(k, kind, p, more) { c++; cnum[c] = k; ckind[c] = kind; cpath[c] = p; cmore[c] = more
            creal[c] = under(p, item[k]) ? real[k] substr(p, length(item[k]) + 1) : rparent[k] }
        # The mounts, in the order they were made, the mount point as mountinfo escapes it
        # (blanks, tabs, newlines and backslashes as \040, \011, \012 and \134), so that a
        # record holds one whole path.
        mounts { for (i = 7; $i != "-"; i++) ; m++; mpath[m] = $5; mtype[m] = $(i + 1); mro[m] = ("," $6 ",") ~ /,ro,/; next }
        function emit(k, line) { out[k] = out[k] line "\n" }
        $1 == "I" { n++; num[n] = $2; item[n] = esc(from(3)); parent[n] = item[n]; sub(/\/[^\/]*$/, "", parent[n]); next }
        $1 == "R" { real[n] = esc(from(3)); rparent[n] = real[n]; sub(/\/[^\/]*$/, "", rparent[n]); next }
        $1 == "F" { emit($2, $2 OFS "folder" OFS esc(from(3))); next }
        $1 == "L" { p = esc(from(2)); locked[p]; for (k = 1; k <= n; k++) if (under(p, item[k]) || p == parent[k]) later(k, "locked", p); next }
        $1 == "B" { p = esc(from(4)); if (!(p in locked) && (k = owner(p))) later(k, ($2 == uid ? "mine" : "theirs"), p, $3); next }
        $1 == "U" { p = esc(from(2)); if (k = owner(p)) later(k, "unseen", p); next }
        $1 == "S" { sticky[esc(from(2))]; next }
        $1 == "O" { p = esc(from(2)); q = p; sub(/\/[^\/]*$/, "", q); if ((q in sticky) && (k = owner(p))) later(k, "theirs", p); next }
        END {
            # The last made first, as one made on top of another must go before it.
            for (j = m; j >= 1; j--) for (k = 1; k <= n; k++) if (under(mpath[j], real[k])) { emit(num[k], num[k] OFS "mount" OFS mpath[j] OFS mtype[j]); inside[j] }
            for (i = 1; i <= c; i++) {
                below = 0
                for (j in inside) if (creal[i] != mpath[j] && under(creal[i], mpath[j])) below = 1
                if (!below) emit(num[cnum[i]], num[cnum[i]] OFS ckind[i] OFS cpath[i] OFS cmore[i])
            }
            # The mount that each item lies on, the longest that holds its folder.
            for (k = 1; k <= n; k++) {
                best = -1
                for (j = 1; j <= m; j++) if ((mpath[j] == "/" || under(rparent[k], mpath[j])) && length(mpath[j]) >= best) { best = length(mpath[j]); ro = mro[j]; on = mpath[j] }
                if (best >= 0 && ro) emit(num[k], num[k] OFS "ro" OFS on)
            }
            for (k = 0; k < n; k++) printf "%s", out[k] }' - RS='\n' FS=' ' mounts=1 "$proc/self/mountinfo")
    [ -n "$findings" ] || return 0
    local problems=() kind what more last=
    local causes=() mends=() locked=() theirs=() mine=() folder= chmod_too=false ro= closed=false
    flush() {
        [ -n "$last" ] || return 0
        path=${items[$last]}
        # On a read-only mount every folder refuses change: the mount is the cause.
        if [ -n "$ro" ]; then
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
            if [ ${#mine[@]} -gt 0 ]; then
                local may="change"
                $closed && may="open"
                if [ "${mine[0]}" = "$(shown "$path")" ]; then causes+=("it is a folder of yours that you may not $may")
                else causes+=("it holds $(example "${mine[@]}"), a folder of yours that you may not $may"); fi
            fi
            [ ${#mine[@]} -eq 0 ] && ! $chmod_too || mends+=("chmod -R u+rwX $(shown "$path")")
        fi
        if [ ${#causes[@]} -gt 0 ]; then
            local joined
            printf -v joined '%s; ' "${causes[@]}"
            printf -v joined '%s: %smend with: %s' "$(shown "$path")" "$joined" "${mends[0]}"
            [ ${#mends[@]} -eq 1 ] || joined+=$(printf ' && %s' "${mends[@]:1}")
            problems+=("$joined")
        fi
        causes=() mends=() locked=() theirs=() mine=() folder= chmod_too=false ro= closed=false
    }
    while IFS=$'\t' read -r i kind what more; do
        [ "$i" = "$last" ] || { flush; last=$i; }
        what=$(unescaped "$what")
        case $kind in
            mount)
                causes+=("$(shown "$what") is a mount point ($more)")
                if [[ $more == fuse* ]] && [ "$uid" -ne 0 ]; then mends+=("fusermount3 -u $(shown "$what")")
                else mends+=("${sudo_}umount $(shown "$what")"); fi ;;
            ro) ro=$what ;;
            locked) locked+=("$(shown "$what")") ;;
            folder) folder=$what ;;
            # What this user cannot see into may hold folders that its owner may not change.
            unseen) chmod_too=true closed=true ;;
            theirs|mine)
                if [ "$kind" = mine ]; then mine+=("$(shown "$what")"); else theirs+=("$(shown "$what")"); fi
                [ -z "$more" ] || [ $((8#$more & 8#700)) -eq $((8#700)) ] || chmod_too=true ;;
        esac
    done <<<"$findings"
    flush
    [ ${#problems[@]} -gt 0 ] || return 0
    echo "These cannot be removed as they are:" >&2
    printf '  %s\n' "${problems[@]}" >&2
    return 1
}
# FIRST, or FIRST and N more.
example() { # PATH...
    printf '%s' "$1"
    [ $# -eq 1 ] || printf ' and %d more' $(($# - 1))
}
