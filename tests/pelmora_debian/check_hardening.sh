#!/usr/bin/env bash
# Reads the built programs' ELF headers for Debian's default hardening, as
# lintian's hardening tags do: read-only relocations bound at load (RELRO,
# BIND_NOW) and position-independent programs in every build; the stack
# protector and the checked libc functions where the build is optimised. The network helper,
# which runs as root, must have all of them in every build.
# Usage: check_hardening.sh BIN_DIR [--fortified-all]
set -uo pipefail
bin="$1"
all_fortified="${2:-}"
failed=0
bad() { echo "$1: $2"; failed=1; }
for name in pelmora-net-helper Pelmora VelourUIExternal proxy/tun2socks libVelourUI.so libPelmoraOnDemand.so; do
  file="$bin/$name"
  [ -f "$file" ] || { bad "$name" "not built"; continue; }
  dynamic=$(readelf -dW "$file")
  grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || bad "$name" "no BIND_NOW"
  readelf -lW "$file" | grep -q GNU_RELRO || bad "$name" "no RELRO"
  case "$name" in
    *.so) ;;
    *) grep -qE '\(FLAGS_1\).*PIE' <<<"$dynamic" || bad "$name" "not a position-independent program" ;;
  esac
  symbols=$(readelf --dyn-syms -W "$file")
  if [ "$name" = pelmora-net-helper ] || [ "$all_fortified" = --fortified-all ]; then
    grep -q __stack_chk_fail <<<"$symbols" || bad "$name" "no stack protector"
    grep -qE ' __[a-z_]+_chk(@|$)' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" ||
      bad "$name" "no checked libc functions (_FORTIFY_SOURCE)"
  fi
done
[ "$failed" = 0 ] && echo "hardened: every program"
exit "$failed"
