#!/usr/bin/env bash
# Makes the client's Debian package with CPack from a build tree's install
# rules, and with --check looks at it: lintian (errors fail), the file list
# (the programs, res/, velour/, the desktop entry, the icon, the helper and
# its polkit action; nothing of the tests), the dependencies and Debian's
# hardening of the programs.
# Usage: scripts/package.sh [--build-dir DIR] [--check]
# Without --build-dir the release preset is built and packaged. CI packages
# its debug tree: the same install rules, unoptimised programs.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=""
check=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) tree="$2"; shift ;;
    --check) check=1 ;;
    *) echo "usage: scripts/package.sh [--build-dir DIR] [--check]" >&2; exit 2 ;;
  esac
  shift
done
if [ -z "$tree" ]; then
  scripts/build.sh release
  tree=build/release
fi
tree=$(cd "$tree" && pwd)
rm -f "$tree"/pelmora_*.deb
(cd "$tree" && cpack -G DEB >"$tree/cpack.log" 2>&1) || { cat "$tree/cpack.log" >&2; exit 1; }
deb=$(ls "$tree"/pelmora_*.deb)
echo "package: $deb ($(du -k "$deb" | cut -f1) KiB)"
[ "$check" = 1 ] || exit 0

fail() { echo "package check: $*" >&2; exit 1; }
files=$(dpkg-deb -c "$deb" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }')
for want in \
  "./usr/bin/Pelmora -> ../lib/pelmora/Pelmora" \
  ./usr/lib/pelmora/Pelmora ./usr/lib/pelmora/VelourUIExternal ./usr/lib/pelmora/libVelourUI.so \
  ./usr/lib/pelmora/libPelmoraOnDemand.so \
  ./usr/lib/pelmora/pelmora-net-helper ./usr/lib/pelmora/proxy/tun2socks ./usr/lib/pelmora/proxy/proxy.pac \
  "./usr/lib/pelmora/obscure/ss-local -> ../../../bin/ss-local" \
  "./usr/lib/pelmora/obscure/obfs-local -> ../../../bin/obfs-local" \
  "./usr/lib/pelmora/proxy/privoxy -> ../../../sbin/privoxy" \
  ./usr/lib/pelmora/res/Pelmora/layout/MainDialog.xml ./usr/lib/pelmora/res/Pelmora/image/flag/CN.png \
  ./usr/lib/pelmora/velour/ \
  ./usr/share/applications/pelmora.desktop ./usr/share/icons/hicolor/48x48/apps/pelmora.png \
  ./usr/share/polkit-1/actions/net.pelmora.nethelper.policy \
  ./usr/share/doc/pelmora/copyright ./usr/share/doc/pelmora/changelog.gz ./usr/share/man/man1/Pelmora.1.gz; do
  grep -qxF -- "$want" <<<"$files" || fail "missing $want"
done
if grep -E 'PelmoraTestService|PelmoraSeed|/test_|_probe|\.a$|/bench' <<<"$files"; then
  fail "test or build files in the package"
fi
dpkg-deb -x "$deb" "$tree/package-tree.tmp"
trap 'rm -rf "$tree/package-tree.tmp"' EXIT
grep -q '/usr/lib/pelmora/pelmora-net-helper<' "$tree/package-tree.tmp/usr/share/polkit-1/actions/net.pelmora.nethelper.policy" ||
  fail "the polkit action does not name the installed helper"
# The libraries of the on-demand module load at their first use, never with
# the program.
needed=$(readelf -d "$tree/package-tree.tmp/usr/lib/pelmora/Pelmora" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
for lazy in libcurl libcrypto++ libsecret libmimetic libminizip libcrypto.so libssl; do
  if grep -q "^$lazy" <<<"$needed"; then fail "Pelmora loads $lazy at start: $(tr '\n' ' ' <<<"$needed")"; fi
done
readelf -d "$tree/package-tree.tmp/usr/lib/pelmora/libPelmoraOnDemand.so" | grep -q 'Shared library: \[libcurl' ||
  fail "the on-demand module does not link libcurl"
depends=$(dpkg-deb -f "$deb" Depends)
for want in shadowsocks-libev simple-obfs privoxy chromium libc6 libgtk-3-0 libcurl4 libcrypto++8; do
  grep -q "\b$want\b" <<<"$depends" || fail "Depends lacks $want: $depends"
done
echo "files and dependencies: as expected ($(wc -l <<<"$files") entries)"
echo "Depends: $depends"
# lintian: errors fail the check; warnings and notes are shown. A hardening
# tag fails it for the network helper, which pkexec runs as root, in every
# build, and for every program of an optimised build (a debug build cannot
# have the checked libc functions).
lintian --tag-display-limit 0 --display-info --fail-on error "$deb" | tee "$tree/lintian.log"
echo "lintian: no errors"
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$tree/CMakeCache.txt")
hardening=$(grep -E '^[EWI]: pelmora: hardening-' "$tree/lintian.log" || true)
if [ "$build_type" = Debug ]; then hardening=$(grep 'pelmora-net-helper' <<<"$hardening" || true); fi
# clang (the sanitizer tree CI packages) leaves the helper's few libc calls
# unchecked where it cannot size their buffers, so lintian finds no checked
# call there; gcc's trees are held to it.
if grep -q '^CMAKE_CXX_COMPILER_ID:.*Clang\|^CMAKE_CXX_COMPILER:.*clang' "$tree/CMakeCache.txt"; then
  hardening=$(grep -v 'hardening-no-fortify-functions' <<<"$hardening" || true)
fi
[ -z "$hardening" ] || fail "programs without Debian's hardening:
$hardening"
echo "lintian: no hardening tags ($([ "$build_type" = Debug ] && echo "the network helper of a debug build" || echo "every program"))"
