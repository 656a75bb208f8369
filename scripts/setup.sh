#!/usr/bin/env bash
# Installs every Debian package that building, testing and running needs.
# Idempotent and non-interactive; run as root or through sudo.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates
  # the second compiler, and libFuzzer with the sanitizers' runtimes for the fuzz targets
  clang-16 libclang-rt-16-dev
  # the sanitizers' stacks symbolized (their leak suppressions name functions)
  llvm
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # library dependencies
  libtinyxml2-dev libjsoncpp-dev
  libgtk-3-dev libx11-dev libxext-dev libcairo2-dev libpango1.0-dev libgdk-pixbuf-2.0-dev libgif-dev libpng-dev
  libdeflate-dev
  uuid-dev libsecret-1-dev
  # client dependencies
  libsqlite3-dev libcurl4-openssl-dev libcrypto++-dev libmimetic-dev libexpat1-dev
  zlib1g-dev libminizip-dev libssl-dev openssl libcpp-httplib-dev
  gsettings-desktop-schemas
  # fonts the drawing tests rely on (fixed Latin metrics, and CJK text)
  fonts-dejavu-core fonts-wqy-microhei
  # a real mail server for the mailbox reader's tests (started by the tests only)
  dovecot-imapd dovecot-pop3d
  # X11 smoke tests
  xvfb xauth xdotool x11-apps x11-utils
  # the eyes of the tests that read the client's words off the screen
  tesseract-ocr
  # a window manager for the tests of what a task bar is told (maximised state)
  openbox
  # a panel's tray (the system-tray protocol) for the client's tray tests
  trayer
  # the client's local default (scripts/run.sh): a real node, fetching and a screenshot
  shadowsocks-libev simple-obfs privoxy curl imagemagick libglib2.0-bin procps python3-minimal
  # the client's country flags (placed by the build)
  iso-flags-png-320x240
  # the browser host's engine (run headless over the DevTools pipe)
  chromium
  # the proxy engine's outside programs (and, for its tests, their servers)
  shadowsocks-libev simple-obfs privoxy
  # tun2socks, the whole-system engine's program, and its namespace tests
  liblwip-dev iproute2
  # tun2socks: the country table of its direct-country rule (data only)
  geoip-database libgeoip-dev
  # the Debian package: made by CPack (file, dpkg-shlibdeps), checked by lintian,
  # tried in a fresh root made by debootstrap; the package service's tests
  # run a private bus
  file dpkg-dev lintian debootstrap dbus-daemon
  # the user's key kept in a real keyring on the tests' own bus
  gnome-keyring libglib2.0-bin
  # benchmark only: the auto-config server measured against nginx
  nginx-light
  # benchmark only: node pings measured against fping
  fping
  # tests that hang past their bound print their threads' stacks with it
  gdb
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
