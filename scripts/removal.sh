# Sourced by uninstall.sh: whether places can be removed now: whether a process uses or is in
# them (in_use, of the file $held), and what would keep rm from removing a place or make it reach
# beyond it, mounts among them, named with the mend (check_removable). Reads the mount table under
# $proc; $uid is this user's number; scratch_dir gives a folder for the tools' answers in
# $scratch; real_parents, an associative array, folders already resolved. Needs
# clone-owner.sh's owner_name and chown_spec.
# What root types where a user types sudo.
sudo_='sudo '
[ "$uid" -ne 0 ] || sudo_=
# PATH as this user would type it, quoted for the shell, into VAR: ~/... in the home that ~
# names, where that is set, by its name or its real path.
tilde_home= tilde_real=
shown() { # VAR PATH
    local _prefix
    for _prefix in "$tilde_home" "$tilde_real"; do
        [[ -z $_prefix || $2 != "$_prefix"/* ]] || { printf -v "$1" '~/%q' "${2#"$_prefix"/}"; return; }
    done
    printf -v "$1" '%q' "$2"
}
# The file of what the processes hold, a line each: "PID<TAB>file<TAB>PATH" for a file they map or
# hold open, "PID<TAB>folder<TAB>PATH" for their current folder.
held=
# Of PATH..., the first that a process uses or is in, whole path components compared, into VAR as
# "PATH<TAB>PID<TAB>KIND<TAB>HELD"; empty where none is.
in_use() { # VAR PATH...
    local -n _use=$1
    local IFS=$'\n'
    _use=
    [ $# -gt 1 ] && [ -s "$held" ] || return 0
    PATHS="${*:2}" awk -F'\t' 'BEGIN { n = split(ENVIRON["PATHS"], path, "\n"); for (i = 1; i <= n; i++) sub(/\/$/, "", path[i]); best = n + 1 }
        { for (i = 1; i < best; i++) if ($3 == path[i] || index($3, path[i] "/") == 1) { best = i; found = path[i] "\t" $1 "\t" $2 "\t" $3; break } }
        END { if (best <= n) print found }' "$held" > "$scratch/in-use"
    _use=$(<"$scratch/in-use")
}
# A path that the mount table's escapes hide, given back, into VAR.
unescaped() { # VAR PATH
    printf -v "$1" '%b' "${2//\\/\\0}"
}
# PATH as find's -path matches it, into VAR.
find_pattern() { # VAR PATH
    local _p=${2//\\/\\\\}
    _p=${_p//\*/\\*} && _p=${_p//\?/\\?}
    printf -v "$1" %s "${_p//\[/\\[}"
}

# Fails, unless rm can remove every PATH with all it holds, naming each that it cannot with every
# cause it can see and the command that mends them all: a mount point at or below it, a file
# mounted on it among them (rm would reach into what is mounted there, even of the same file
# system, or fail on it; nested mounts are unmounted in the reverse of the order they were made,
# before any other mend, and what lies on them is theirs, not looked at; the folder a mount
# hides is judged by the one mounted there), a read-only mount, an immutable or append-only
# file, and, but for root, a folder that this user may not open or change (their own: chmod;
# another's: chown, and chmod where its owner may not change it either or this user cannot see
# into it) or another's file in another's sticky folder. Looked at in one walk for all (find,
# which runs lsattr), as processes are dear; the mount table is read last, as a mount may be
# made meanwhile.
check_removable() { # PATH...
    local items=() path i pattern
    for path; do [ ! -e "$path" ] && [ ! -L "$path" ] || items+=("$path"); done
    [ ${#items[@]} -gt 0 ] || return 0
    local parents=() prune=() walk=() findings
    [ -r "$proc/self/mountinfo" ] || { echo "The mount table $proc/self/mountinfo cannot be read, so what rm would reach is unknown" >&2; return 1; }
    scratch_dir
    # The items' folders, their links resolved: those the uninstall resolved as it read
    # (real_parents), the rest here.
    local unknown=() resolved=()
    for path in "${items[@]%/*}"; do [ -n "${real_parents[$path]:-}" ] || unknown+=("$path"); done
    [ ${#unknown[@]} -eq 0 ] || mapfile -t resolved < <(exec realpath -m -- "${unknown[@]}")
    for i in "${!unknown[@]}"; do real_parents[${unknown[i]}]=${resolved[i]}; done
    for path in "${items[@]%/*}"; do parents+=("${real_parents[$path]}"); done
    # What keeps each item (by its number) from going: "NUMBER<TAB>KIND<TAB>PATH[<TAB>MORE]", every
    # path escaped as the mount table's are. The items' and the walk's records end in NUL, with
    # the path last.
    for i in "${!items[@]}"; do
        printf 'I\t%s\t%s\0R\t%s\t%s\0' "$i" "${items[$i]}" "$i" "${parents[$i]}/${items[$i]##*/}"
        # Its folder, which this user must be able to change.
        if [ "$uid" -ne 0 ] && ! { [ -w "${items[$i]%/*}/" ] && [ -x "${items[$i]%/*}/" ]; }; then
            printf 'F\t%s\t%s\0' "$i" "${items[$i]%/*}"
        fi
    done > "$scratch/items"
    # The items' folders are looked at themselves, the items whole (lsattr's lines end in a
    # newline: a name with one in it is left to rm, which says so).
    for path in "${items[@]%/*}"; do find_pattern pattern "$path"; prune+=(-o -path "$pattern"); done
    [ "$uid" -eq 0 ] || walk=(, \( -type d ! \( -readable -writable -executable \) -fprintf "$scratch/walk" 'B\t%U\t%m\t%p\0' \)
        , \( -type d ! \( -readable -executable \) -fprintf "$scratch/walk" 'U\t%p\0' \)
        , \( -type d -perm -1000 ! -user "$uid" -fprintf "$scratch/walk" 'S\t%p\0' \) , \( ! -user "$uid" -fprintf "$scratch/walk" 'O\t%p\0' \))
    : > "$scratch/walk"
    find "${items[@]%/*}" "${items[@]}" -xdev \( \( -false "${prune[@]}" \) -prune -o -true "${walk[@]}" \) \
        , \( \( -false "${prune[@]}" \) -o \( -type f -o -type d \) ! -path $'*\n*' \) -exec lsattr -d -- {} + > "$scratch/attributes" 2>/dev/null || true
    findings=$(exec awk -F'\t' -v OFS='\t' -v uid="$uid" '
        function esc(p) { gsub(/\\/, "\\134", p); gsub(/ /, "\\040", p); gsub(/\t/, "\\011", p); gsub(/\n/, "\\012", p); return p }
        # Field N and all after it: the path, whatever tabs it holds.
        function from(n,   s, k) { s = $0; for (k = 1; k < n; k++) s = substr(s, index(s, "\t") + 1); return s }
        function under(p, q) { return p == q || index(p, q "/") == 1 }
        function owner(p) { for (k = 1; k <= n; k++) if (under(p, item[k])) return k }
        # A cause found by the walk, kept until the mounts are known: what lies on a mount inside
        # an item (not the mount point itself) goes with that mount.
        function later(k, kind, p, more) { c++; cnum[c] = k; ckind[c] = kind; cpath[c] = p; cmore[c] = more
            creal[c] = under(p, item[k]) ? real[k] substr(p, length(item[k]) + 1) : rparent[k] }
        # The mounts, in the order they were made, the mount point as mountinfo escapes it
        # (blanks, tabs, newlines and backslashes as \040, \011, \012 and \134), so that a
        # record holds one whole path.
        mounts { for (i = 7; $i != "-"; i++) ; m++; mpath[m] = $5; mtype[m] = $(i + 1); mro[m] = ("," $6 ",") ~ /,ro,/; next }
        # lsattr: the flags, then the path.
        attributes { if ($1 ~ /[ia]/) { p = $0; sub(/^[^ ]* /, "", p); p = esc(p); locked[p]
                         for (k = 1; k <= n; k++) if (under(p, item[k]) || p == parent[k]) later(k, "locked", p) } next }
        function emit(k, line) { out[k] = out[k] line "\n" }
        $1 == "I" { n++; num[n] = $2; item[n] = esc(from(3)); parent[n] = item[n]; sub(/\/[^\/]*$/, "", parent[n]); next }
        $1 == "R" { real[n] = esc(from(3)); rparent[n] = real[n]; sub(/\/[^\/]*$/, "", rparent[n]); next }
        $1 == "F" { emit($2, $2 OFS "folder" OFS esc(from(3))); next }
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
            for (k = 0; k < n; k++) printf "%s", out[k] }' RS='\0' "$scratch/items" "$scratch/walk" \
        RS='\n' FS=' ' attributes=1 "$scratch/attributes" attributes=0 mounts=1 "$proc/self/mountinfo")
    [ -n "$findings" ] || return 0
    local problems=() kind what more last= at where shown_path one
    local causes=() mends=() locked=() theirs=() mine=() folder= chmod_too=false ro= closed=false
    flush() {
        [ -n "$last" ] || return 0
        path=${items[$last]}
        shown shown_path "$path"
        # On a read-only mount every folder refuses change: the mount is the cause.
        if [ -n "$ro" ]; then
            shown at "$ro"
            causes+=("it lies on the read-only mount $at")
            mends+=("${sudo_}mount -o remount,rw $at")
        else
            if [ ${#locked[@]} -gt 0 ]; then
                example one "${locked[@]}"
                causes+=("$one is immutable or append-only")
                mends+=("${sudo_}chattr -ia ${locked[*]}")
            fi
            if [ -n "$folder" ]; then
                shown at "$folder"
                if [ -O "$folder" ]; then causes+=("its folder $at is yours, but you may not change it")
                else causes+=("its folder $at is $(owner_name "$folder/")'s"); mends+=("sudo chown $(chown_spec) $at"); fi
                mends+=("chmod u+rwx $at")
            fi
            if [ ${#theirs[@]} -gt 0 ]; then
                example one "${theirs[@]}"
                if [ ${#theirs[@]} -eq 1 ]; then causes+=("it holds $one, which is not yours"); else causes+=("it holds $one, which are not yours"); fi
                mends+=("sudo chown -R $(chown_spec) $shown_path")
            fi
            if [ ${#mine[@]} -gt 0 ]; then
                local may="change"
                $closed && may="open"
                example one "${mine[@]}"
                if [ "${mine[0]}" = "$shown_path" ]; then causes+=("it is a folder of yours that you may not $may")
                else causes+=("it holds $one, a folder of yours that you may not $may"); fi
            fi
            [ ${#mine[@]} -eq 0 ] && ! $chmod_too || mends+=("chmod -R u+rwX $shown_path")
        fi
        if [ ${#causes[@]} -gt 0 ]; then
            local joined
            printf -v joined '%s; ' "${causes[@]}"
            printf -v joined '%s: %smend with: %s' "$shown_path" "$joined" "${mends[0]}"
            [ ${#mends[@]} -eq 1 ] || { printf -v one ' && %s' "${mends[@]:1}"; joined+=$one; }
            problems+=("$joined")
        fi
        causes=() mends=() locked=() theirs=() mine=() folder= chmod_too=false ro= closed=false
    }
    while IFS=$'\t' read -r i kind what more; do
        [ "$i" = "$last" ] || { flush; last=$i; }
        unescaped what "$what"
        shown where "$what"
        case $kind in
            mount)
                causes+=("$where is a mount point ($more)")
                if [[ $more == fuse* ]] && [ "$uid" -ne 0 ]; then mends+=("fusermount3 -u $where")
                else mends+=("${sudo_}umount $where"); fi ;;
            ro) ro=$what ;;
            locked) locked+=("$where") ;;
            folder) folder=$what ;;
            # What this user cannot see into may hold folders that its owner may not change.
            unseen) chmod_too=true closed=true ;;
            theirs|mine)
                if [ "$kind" = mine ]; then mine+=("$where"); else theirs+=("$where"); fi
                [ -z "$more" ] || [ $((8#$more & 8#700)) -eq $((8#700)) ] || chmod_too=true ;;
        esac
    done <<<"$findings"
    flush
    [ ${#problems[@]} -gt 0 ] || return 0
    echo "These cannot be removed as they are:" >&2
    printf '  %s\n' "${problems[@]}" >&2
    return 1
}
# FIRST, or FIRST and N more, into VAR.
example() { # VAR PATH...
    printf -v "$1" %s "$2"
    [ $# -eq 2 ] || printf -v "$1" '%s and %d more' "$2" $(($# - 2))
}
