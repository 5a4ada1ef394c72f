# Sourced by the uninstall's tests that make real mounts, after SCRIPT is set: as root, the test
# runs again in a mount namespace of its own, so that no mount of its reaches the machine (it
# skips where the machine gives none); then the stand-in machine (uninstall-fixture.sh) with a
# real second user (with_second_user). Where / is no mount point (a chroot), the namespace's
# propagation cannot change: the stand-in machine is then a private mount of its own, and the
# test's mounts, made below it, stay there all the same.
if [ "$EUID" -eq 0 ] && [ -z "${MORVEL_TEST_OWN_MOUNTS:-}" ]; then
    if unshare --mount --propagation private true 2>/dev/null; then
        export MORVEL_TEST_OWN_MOUNTS=private
        exec unshare --mount --propagation private bash "$0" "$@"
    fi
    unshare --mount --propagation unchanged true 2>/dev/null || { echo "skipped: this machine gives no mount namespace"; exit 77; }
    export MORVEL_TEST_OWN_MOUNTS=machine
    exec unshare --mount --propagation unchanged bash "$0" "$@"
fi
fixtures=${BASH_SOURCE[0]%/*}
[[ ${BASH_SOURCE[0]} == */* ]] || fixtures=.
source "$fixtures/uninstall-fixture.sh"
if [ "${MORVEL_TEST_OWN_MOUNTS:-}" = machine ]; then
    mount --bind "$machine" "$machine"
    mount --make-private "$machine"
    trap 'for p in "${holders[@]}"; do kill "$p" 2>/dev/null || true; done; unmount_cases; umount "$machine"; rm -rf "$machine"' EXIT
fi
with_second_user
