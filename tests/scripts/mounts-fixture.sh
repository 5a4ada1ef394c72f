# Sourced by the uninstall's tests that make real mounts, after SCRIPT is set: as root, the test
# runs again in a mount namespace of its own, so that no mount of its reaches the machine (it
# skips where the machine gives none); then the stand-in machine (uninstall-fixture.sh) with a
# real second user (with_second_user).
if [ "$(id -u)" -eq 0 ] && [ -z "${MORVEL_TEST_OWN_MOUNTS:-}" ]; then
    unshare --mount --propagation private true 2>/dev/null || { echo "skipped: this machine gives no mount namespace"; exit 77; }
    exec env MORVEL_TEST_OWN_MOUNTS=1 unshare --mount --propagation private bash "$0" "$@"
fi
source "$(dirname "${BASH_SOURCE[0]}")/uninstall-fixture.sh"
with_second_user
