#!/usr/bin/env bash
# Installs what is needed, builds the release preset and runs the client on
# its local default: the local test service (web API with the demo account
# "tester"/"secret" and one node) and a real ss-server on loopback as that
# node. With a display the main window appears; without one the client runs
# under Xvfb signed in and connecting by itself, a page is fetched through its
# proxy, and a screenshot of the connected window is saved.
# Usage: scripts/run.sh [--headless] [--build-dir DIR] (--help: what it starts)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
usage() {
  cat <<'USAGE'
usage: scripts/run.sh [--headless] [--build-dir DIR]

Runs the Pelmora client on its local default, everything on this machine
(127.0.0.1 only):
  - the local test service: the web API, the demo account and the pages the
    client opens (Package, Ticket, Mobile, live chat, ...), on a free port
    chosen at start and printed;
  - a real ss-server as the one node, on a free port chosen at start;
  - the client, signed in as the demo account "tester" (password "secret").
    Connected, it runs its own proxy programs on the first free ports from
    8000 (tunnel), 8010 (SOCKS), 8011 (obfuscation), 1080 (HTTP proxy) and
    serves its PAC file from 8012 on; the desktop's proxy setting points at
    them until it disconnects.
Without --build-dir it installs what is needed (scripts/setup.sh) and builds
the release preset first.

With a display the main window appears; close it (menu, Exit) or press
Ctrl+C here to end everything. With --headless (or no display) the client
runs under Xvfb, connects by itself, a page is fetched through it and a
screenshot of the window is saved.
USAGE
}
headless=0
bin=""
while [ $# -gt 0 ]; do
  case "$1" in
    --headless) headless=1 ;;
    --build-dir) bin="$2/bin"; shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
  shift
done
if [ -z "$bin" ]; then
  scripts/setup.sh
  scripts/build.sh release
  bin="$root/build/release/bin"
fi
bin=$(cd "$bin" 2>/dev/null && pwd || echo "$bin")
[ -x "$bin/Pelmora" ] || { echo "run.sh: $bin/Pelmora is missing: the build did not make it" >&2; exit 1; }
[ -z "${DISPLAY:-}" ] && headless=1

work=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-run.XXXXXX")
pids=()
gsettings_saved=""  # the user's proxy mode, put back at the end (a display run)
cleanup() {
  set +e
  # Everything this script started, by its own process ids, newest first.
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[$i]}" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  if [ -n "$gsettings_saved" ]; then
    gsettings set org.gnome.system.proxy mode "$gsettings_saved" 2>/dev/null
  fi
  if [ -f "$work/config.db.saved" ]; then mv -f "$work/config.db.saved" "$bin/config/config.db"
  elif [ -n "${seeded:-}" ]; then rm -f "$bin/config/config.db"; fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The outside programs where the engine looks for them.
mkdir -p "$bin/obscure" "$bin/proxy"
for p in ss-local ss-tunnel obfs-local; do
  [ -e "$bin/obscure/$p" ] || ln -sf "$(command -v $p)" "$bin/obscure/$p"
done
[ -e "$bin/proxy/privoxy" ] || ln -sf "$(command -v privoxy || echo /usr/sbin/privoxy)" "$bin/proxy/privoxy"
# The PAC template, where the build has not placed one.
[ -e "$bin/proxy/proxy.pac" ] || cat >"$bin/proxy/proxy.pac" <<'PAC'
function FindProxyForURL(url, host) {
  if (isPlainHostName(host)) return "DIRECT";
  return "__PROXY__";
}
PAC

free_port() { python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])'; }

# The node: a real ss-server on loopback.
ss_port=$(free_port)
ss-server -s 127.0.0.1 -p "$ss_port" -k demo-node-secret -m aes-256-gcm >"$work/ss-server.log" 2>&1 &
pids+=($!)

# The web API.
"$bin/PelmoraTestService" >"$work/service.out" 2>"$work/service.err" &
pids+=($!)
for _ in $(seq 100); do grep -q 'http=' "$work/service.out" 2>/dev/null && break; sleep 0.1; done
api_port=$(sed -n 's/.*http=\([0-9]*\).*/\1/p' "$work/service.out")
[ -n "$api_port" ] || { echo "run.sh: the local test service did not start" >&2; cat "$work/service.err" >&2; exit 1; }
api="http://127.0.0.1:$api_port"
# The client trusts the packages the local service signs (its test key).
signing_key=$(sed -n 's/.*signing-key=\([^ ]*\).*/\1/p' "$work/service.out")
# The node's connection settings point at the ss-server.
curl -fsS -X POST "$api/_test/reply" --data-urlencode "name=MakeConnect" \
  --data-urlencode "xml=<root result=\"0\"><confuse obfProt=\"$ss_port\" method=\"aes-256-gcm\" obfSecret=\"demo-node-secret\" protocol=\"origin\" obfs=\"plain\"/></root>" >/dev/null
# The local service has no newer version to offer.
curl -fsS -X POST "$api/_test/reply" --data-urlencode "name=Upgrade" \
  --data-urlencode "xml=<root result=\"0\" version=\"2.1\" force=\"0\"/>" >/dev/null
echo "local test service: $api  node: 127.0.0.1:$ss_port (ss-server)"

# The client's settings: the local service as its API server, in a new
# database (one kept from an earlier run names servers that are gone); the
# one there is put back at the end.
mkdir -p "$bin/config"
[ -f "$bin/config/config.db" ] && mv -f "$bin/config/config.db" "$work/config.db.saved"
seeded=1
sql() { "$bin/PelmoraSeed" "$bin/config/config.db" "$@"; }
sql "DefaultApiServer=$api" "ResolverListUrl=" "GlobalProxy=1" "OnCloseExit=1" "PackageVerifyKey=$signing_key"

if [ "$headless" = 0 ]; then
  # Signed in as the demo account (its password renewed at start): the
  # one-key button connects.
  sql "Account=tester" "Password:=secret" "LoginResult=0" "LoginTime=0"
  echo "The Pelmora window opens on display $DISPLAY, in the middle of the screen (and as an icon in the tray)."
  echo "Signed in as the demo account tester (password secret); press Connect."
  echo "To end: close the window (menu, Exit) or press Ctrl+C here."
  gsettings_saved=$(gsettings get org.gnome.system.proxy mode 2>/dev/null | tr -d "'" || true)
  "$bin/Pelmora"
  exit 0
fi

# Headless: signed in (the stored password is renewed by the auto-login at
# start) and connecting by itself, under Xvfb with a test GSettings store.
export XDG_CONFIG_HOME="$work/config" GSETTINGS_BACKEND=keyfile
mkdir -p "$XDG_CONFIG_HOME"
sql "Account=tester" "Password:=secret" "LoginResult=0" "LoginTime=0" "AutoConnect=1"
display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY="$display" GDK_BACKEND=x11 GDK_SCALE=1 VELOUR_BACKEND=gtk
# A client that dies by a signal leaves a core in its folder for the report.
mkdir -p "$work/client"
(cd "$work/client" && ulimit -c unlimited 2>/dev/null; exec "$bin/Pelmora") >"$work/client.log" 2>&1 &
pids+=($!)
started=$SECONDS
client_died() {
  echo "client state: not connected after $((SECONDS - started)) s" >&2; tail -20 "$work/client.log" >&2
  # Still running: what it shows and where each thread waits.
  if kill -0 "${pids[-1]}" 2>/dev/null; then
    import -window root "$work/not-connected.png" 2>/dev/null && cp -f "$work/not-connected.png" "$bin/../pelmora-not-connected.png" 2>/dev/null &&
      echo "what the display showed: $(cd "$bin/.." && pwd)/pelmora-not-connected.png" >&2
    if command -v gdb >/dev/null; then
      gdb -q -batch -p "${pids[-1]}" -ex "thread apply all bt 25" 2>&1 | grep -E '^(#|Thread)' >&2 || true
    fi
  fi
  local core
  core=$(ls "$work"/client/core* 2>/dev/null | head -1 || true)
  if [ -n "$core" ] && command -v gdb >/dev/null; then
    gdb -q -batch -ex "thread apply all bt 25" "$bin/Pelmora" "$core" 2>&1 | grep -E '^(#|Thread|Program)' >&2
  fi
  exit 1
}
# Connected: the client has pointed the (test) system proxy at itself.
# A bound only for a client that never connects: a loaded machine (the
# whole test suite beside it) may take long to start the window and engines.
mode="'none'"
deadline=$((SECONDS + 100))
while [ $SECONDS -lt $deadline ]; do
  mode=$(gsettings get org.gnome.system.proxy mode 2>/dev/null || echo "'none'")
  [ "$mode" != "'none'" ] && break
  kill -0 "${pids[-1]}" 2>/dev/null || break
  sleep 0.1
done
[ "$mode" = "'none'" ] && client_died
if [ "$mode" = "'auto'" ]; then
  pac=$(gsettings get org.gnome.system.proxy autoconfig-url | tr -d "'")
  proxy=$(curl -fsS --max-time 5 "$pac" | grep -o 'PROXY [0-9.]*:[0-9]*' | head -1 | cut -d' ' -f2)
else
  proxy="127.0.0.1:$(gsettings get org.gnome.system.proxy.http port)"
fi
echo "client state: connected after $((SECONDS - started)) s (system proxy $mode, proxy $proxy)"
# The engine's programs may still be opening their ports: a few tries.
page=0
for _ in $(seq 50); do
  # A failed try must not end the script (pipefail): the loop retries.
  page=$(curl -fsS --max-time 10 -x "http://$proxy" "$api/files/blob?size=64" 2>"$work/curl.err" | wc -c || true)
  [ "$page" -gt 0 ] && break
  kill -0 "${pids[-1]}" 2>/dev/null || client_died
  sleep 0.2
done
[ "$page" -gt 0 ] || cat "$work/curl.err" >&2
echo "page fetched through the client's proxy: $api/files/blob?size=64, $page bytes"
# A second instance is refused and leaves the first one as it is.
second=0
env -u DISPLAY VELOUR_BACKEND=headless timeout 20 "$bin/Pelmora" >"$work/second.log" 2>&1 || second=$?
mode_after=$(gsettings get org.gnome.system.proxy mode)
echo "second instance: exit $second ($(head -c 60 "$work/second.log")...), first still connected: system proxy $mode_after"
{ [ "$second" = 1 ] && [ "$mode_after" = "$mode" ]; } || exit 1
# So is one with a runtime folder of its own: one client per desktop. It
# leaves the first one's proxy and engine programs as they are.
# The first one's own engine programs (other clients' may run beside it).
engines=$(pgrep -P "${pids[-1]}" -f "^$bin/(obscure|proxy)/" | sort | tr '\n' ' ' || true)
mkdir -m 700 "$work/other-runtime"
other=0
env -u DISPLAY VELOUR_BACKEND=headless XDG_RUNTIME_DIR="$work/other-runtime" timeout 20 "$bin/Pelmora" \
  >"$work/other.log" 2>&1 || other=$?
mode_other=$(gsettings get org.gnome.system.proxy mode)
engines_other=$(pgrep -P "${pids[-1]}" -f "^$bin/(obscure|proxy)/" | sort | tr '\n' ' ' || true)
echo "instance with another runtime folder: exit $other, first still connected: system proxy $mode_other," \
  "engine programs [$engines_other] (were [$engines])"
{ [ "$other" = 1 ] && [ "$mode_other" = "$mode" ] && [ -n "$engines" ] && [ "$engines_other" = "$engines" ]; } || exit 1

shot="${PELMORA_SCREENSHOT:-$(cd "$bin/.." && pwd)/pelmora-connected.png}"
import -window root "$shot"
echo "screenshot: $shot"

# The client ends on request and takes its engine programs with it.
# Only this client's engine programs count: other clients of the same
# build (tests running beside this one) may have theirs.
client=${pids[-1]}
own=$(pgrep -P "$client" -f "^$bin/(obscure|proxy)/" || true)
kill "$client"
for _ in $(seq 100); do kill -0 "$client" 2>/dev/null || break; sleep 0.1; done
left=0
for p in $own; do
  if [ -r "/proc/$p/cmdline" ] && tr '\0' ' ' <"/proc/$p/cmdline" | grep -q "^$bin/\(obscure\|proxy\)/"; then
    left=$((left + 1))
  fi
done
echo "client ended; engine programs left running: $left; system proxy $(gsettings get org.gnome.system.proxy mode)"
[ "$left" = 0 ]
