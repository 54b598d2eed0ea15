#!/usr/bin/env bash
# The test command on Debian 13 (trixie), in a fresh root of its own: mmdebstrap makes a
# minimal trixie root in build-debian13/root, the work tree is copied in, and
# scripts/test.sh runs there as on a new machine, without the cross-builds and packages
# (TUVREN_SKIP_WINDOWS=1: those are Debian 12's job). Runs as root (mmdebstrap, chroot and
# the mounts need it); its log is build-debian13/test.log.
#
#   TUVREN_DEBIAN13_REUSE=1   keep the root of an earlier run, with what it installed
#
# npm inside the new root may not reach its registry, so the font fetched outside (by
# scripts/fetch-font.sh, which this runs first) is copied in with the sources.
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$repo/scripts/debian-root.sh"

[ "$(id -u)" -eq 0 ] || die "needs root: mmdebstrap, chroot and its mounts"
bash "$repo/scripts/fetch-font.sh"
require_mmdebstrap

work=$repo/build-debian13
root=$work/root
log=$work/test.log
mkdir -p "$work"

# The archive address of the machine's own apt sources, with trixie's main component.
uri=$(debian_archive_uri)

unmount_root() {
    local point
    for point in dev proc sys; do
        if mountpoint -q "$root/$point"; then umount -R -l "$root/$point"; fi
    done
    return 0
}
on_exit unmount_root

if [ "${TUVREN_DEBIAN13_REUSE:-0}" != 1 ] || [ ! -x "$root/bin/bash" ]; then
    unmount_root
    rm -rf "$root"
    echo "test-debian13: making a Debian 13 root in $root"
    mmdebstrap --quiet --variant=minbase --include=ca-certificates,sudo trixie "$root" "deb ${uri%/} trixie main" \
        >"$work/mmdebstrap.log" 2>&1 || { tail -n 20 "$work/mmdebstrap.log" >&2; die "mmdebstrap failed (log: $work/mmdebstrap.log)"; }
fi

# The sources as they stand in the work tree (tracked and new files, not what git ignores),
# and the font.
rm -rf "$root/src"
mkdir -p "$root/src/resources"
git -C "$repo" ls-files -z --cached --others --exclude-standard \
    | (cd "$repo" && tar --null -T - -cf - 2>/dev/null) | tar -xf - -C "$root/src"
cp "$repo"/resources/ShareTechMono-Regular.ttf "$repo"/resources/ShareTechMono-OFL.txt "$root/src/resources/"

cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"

echo "test-debian13: the test command in $root (log: $log)"
started=$SECONDS
status=0
timeout --kill-after=60 "${TUVREN_DEBIAN13_TIME_LIMIT:-10800}" \
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 CI=true \
        TUVREN_SKIP_WINDOWS=1 SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" \
        bash -c 'cd /src && bash scripts/test.sh' >"$log" 2>&1 || status=$?
grep -E '^(==|   )' "$log" | sed -n '/^== stage times/,$p' || true
[ "$status" -eq 0 ] || { tail -n 40 "$log" >&2; die "the test command failed on Debian 13 after $((SECONDS - started)) s (log: $log)"; }
echo "test-debian13: the test command passed on Debian 13 in $((SECONDS - started)) s"
