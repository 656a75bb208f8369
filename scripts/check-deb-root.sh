#!/usr/bin/env bash
# Installs the client's Debian package in a fresh Debian 12 root made with
# debootstrap from Debian's mirror, as a user would (apt install ./pelmora_*.deb),
# and starts the installed client there headless as an ordinary user: under
# Xvfb, on the local test service of the build tree (run on this machine, as
# scripts/run.sh does), signed in as the demo account and connecting by
# itself through a real ss-server. Then, with a system D-Bus, polkit and
# PackageKit in the root, the client's own upgrade (a newer package signed
# with the test key, served by the test service) and its repair of a deleted
# engine program, each driven through the client's window. Files of the
# client's own package (a link in obscure/, the auto-config template, a
# layout) and of an engine's are deleted one by one and brought back by the
# very command the client shows for each; a repair that leaves a file
# missing fails. An emptied auto-config template must leave the desktop's
# proxy alone and be named in the window; a damaged upgrade answered Yes
# must leave the user's own package of the offered name as it was. What a
# window says is read off the screen (tesseract, in the root).
# Reports each step; exits non-zero on the first that fails.
# Needs root (debootstrap, chroot, mounts).
# Usage: scripts/check-deb-root.sh [--deb FILE] [--build-dir DIR] [--keep]
#   --deb FILE       the package (default: the one in the build tree)
#   --build-dir DIR  where PelmoraTestService, PelmoraSeed and PelmoraSays are
#                    (default build/release)
#   --keep           keep the root for a look afterwards
# PELMORA_DEBIAN_MIRROR (default http://deb.debian.org/debian);
# PELMORA_DEBOOTSTRAP_CACHE keeps downloaded packages between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$(pwd)
deb=""
tree="build/release"
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --deb) deb="$2"; shift ;;
    --build-dir) tree="$2"; shift ;;
    --keep) keep=1 ;;
    *) echo "usage: scripts/check-deb-root.sh [--deb FILE] [--build-dir DIR] [--keep]" >&2; exit 2 ;;
  esac
  shift
done
tree=$(cd "$tree" && pwd)
[ -n "$deb" ] || deb=$(ls "$tree"/pelmora_*.deb 2>/dev/null | head -1)
[ -f "$deb" ] || { echo "check-deb-root: no package; make one with scripts/package.sh" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "check-deb-root: run as root" >&2; exit 1; }
for p in PelmoraTestService PelmoraSeed PelmoraSays; do
  [ -x "$tree/bin/$p" ] || { echo "check-deb-root: $tree/bin/$p is missing: build it first" >&2; exit 1; }
done
mirror="${PELMORA_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
cache="${PELMORA_DEBOOTSTRAP_CACHE:-}"

work=$(mktemp -d /var/tmp/pelmora-root.XXXXXX)
root="$work/root"
pids=()
mounts=()
cleanup() {
  set +e
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[$i]}" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  # The client's own processes in the root, by their ids.
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -9 "$pid" 2>/dev/null
  done
  for ((i=${#mounts[@]}-1; i>=0; i--)); do umount -l "${mounts[$i]}" 2>/dev/null; done
  # Never delete through a mount that is still there (/dev is the host's).
  if grep -qF " $root/" /proc/self/mounts; then echo "mounts left under $root: not deleted" >&2
  elif [ "$keep" = 1 ]; then echo "root kept: $root"; else rm -rf --one-file-system "$work"; fi
}
trap cleanup EXIT
# Stopped: ended, so that the cleanup runs once, at the end.
trap "exit 1" INT TERM
step() { echo "== $*"; }
in_root() { chroot "$root" "$@"; }
# The user's command line: chroot and env exec, so a program started with
# it in the background is the process $! names.
user_cmd=(chroot --userspec=tester:tester "$root" env -i HOME=/home/tester USER=tester
          PATH=/usr/local/bin:/usr/bin:/bin XDG_RUNTIME_DIR=/run/user/tester)
as_user() { "${user_cmd[@]}" "$@"; }

step "fresh Debian 12 root from $mirror"
started=$SECONDS
debootstrap --variant=minbase ${cache:+--cache-dir="$cache"} bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -20 "$work/debootstrap.log" >&2; exit 1; }
echo "made in $(( SECONDS - started )) s"
for m in proc sys dev dev/pts; do
  case "$m" in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount -t sysfs sys "$root/sys" ;;
    dev) mount --bind /dev "$root/dev" ;;
    dev/pts) mount --bind /dev/pts "$root/dev/pts" ;;
  esac
  mounts+=("$root/$m")
done
mount -t tmpfs tmpfs "$root/dev/shm" 2>/dev/null && mounts+=("$root/dev/shm")
# Downloaded packages are kept with debootstrap's when a cache is given.
if [ -n "$cache" ]; then
  mkdir -p "$cache/apt"
  mount --bind "$cache/apt" "$root/var/cache/apt/archives" && mounts+=("$root/var/cache/apt/archives")
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
printf 'deb %s bookworm main\ndeb %s bookworm-updates main\ndeb http://security.debian.org/debian-security bookworm-security main\n' \
  "$mirror" "$mirror" >"$root/etc/apt/sources.list"
# No services start inside the root.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"

step "apt install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
started=$SECONDS
in_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq >"$work/apt.log" 2>&1
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./tmp/$(basename "$deb")" >>"$work/apt.log" 2>&1 ||
  { tail -30 "$work/apt.log" >&2; exit 1; }
echo "installed in $(( SECONDS - started )) s: $(in_root dpkg-query -W -f='${Package} ${Version} ${Status}' pelmora)"
echo "packages in the root: $(in_root dpkg-query -W -f='.\n' | wc -l)"
echo "services enabled at boot: $(ls "$root/etc/systemd/system/multi-user.target.wants" 2>/dev/null | tr '\n' ' ')"

step "in the menu"
entry="$root/usr/share/applications/pelmora.desktop"
[ -f "$entry" ] || { echo "no desktop entry" >&2; exit 1; }
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
icon_name=$(sed -n 's/^Icon=//p' "$entry")
launcher=$(in_root sh -c "command -v $exec_name") || { echo "Exec=$exec_name is not on the PATH" >&2; exit 1; }
icon=$(ls "$root"/usr/share/icons/hicolor/*/apps/"$icon_name".png | head -1)
echo "desktop entry: Exec=$exec_name ($launcher -> $(readlink -f "$root$launcher" | sed "s|^$root||")), Icon=$icon_name (${icon#$root})"

step "the client, started headless as an ordinary user"
# Tools of the check only (not of the package): the X server and a
# screenshot of it, sudo for the commands the client gives, and the user.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends xvfb xauth x11-apps \
  libglib2.0-bin sudo >>"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; exit 1; }
in_root useradd -m -s /bin/sh tester
# The user administers the machine (sudo without a password prompt: no
# terminal here) and keeps the downloaded package in the desktop's downloads
# folder, where the client looks for it.
echo 'tester ALL=(ALL) NOPASSWD: ALL' >"$root/etc/sudoers.d/tester" && chmod 440 "$root/etc/sudoers.d/tester"
as_user mkdir -p /home/tester/.config /home/tester/Downloads
echo 'XDG_DOWNLOAD_DIR="$HOME/Downloads"' >"$root/home/tester/.config/user-dirs.dirs"
cp "$deb" "$root/home/tester/Downloads/"
in_root chown -R tester:tester /home/tester/.config /home/tester/Downloads
mkdir -p "$root/run/user/tester" && in_root chown tester:tester /run/user/tester && chmod 700 "$root/run/user/tester"

free_port() { python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])'; }
ss_port=$(free_port)
ss-server -s 127.0.0.1 -p "$ss_port" -k demo-node-secret -m aes-256-gcm >"$work/ss-server.log" 2>&1 &
pids+=($!)
"$tree/bin/PelmoraTestService" >"$work/service.out" 2>"$work/service.err" &
pids+=($!)
for _ in $(seq 100); do grep -q 'http=' "$work/service.out" 2>/dev/null && break; sleep 0.1; done
api_port=$(sed -n 's/.*http=\([0-9]*\).*/\1/p' "$work/service.out")
[ -n "$api_port" ] || { echo "the local test service did not start" >&2; exit 1; }
api="http://127.0.0.1:$api_port"
signing_key=$(sed -n 's/.*signing-key=\([^ ]*\).*/\1/p' "$work/service.out")
curl -fsS -X POST "$api/_test/reply" --data-urlencode "name=MakeConnect" \
  --data-urlencode "xml=<root result=\"0\"><confuse obfProt=\"$ss_port\" method=\"aes-256-gcm\" obfSecret=\"demo-node-secret\" protocol=\"origin\" obfs=\"plain\"/></root>" >/dev/null
curl -fsS -X POST "$api/_test/reply" --data-urlencode "name=Upgrade" \
  --data-urlencode "xml=<root result=\"0\" version=\"2.1\" force=\"0\"/>" >/dev/null
echo "local test service: $api  node: 127.0.0.1:$ss_port (ss-server), both outside the root"

# The user's settings: the local service, signed in, connecting at start.
# The seeder of the build tree writes them with the installed library.
mkdir -p "$root/tmp/check"
cp "$tree/bin/PelmoraSeed" "$tree/bin/PelmoraSays" "$root/tmp/check/"
# The seeder loads the on-demand module (the keyring's crypto for a stored
# password) from beside itself, as every program does: the installed one.
ln -s /usr/lib/pelmora/libPelmoraOnDemand.so "$root/tmp/check/libPelmoraOnDemand.so"
db=/home/tester/.local/share/Pelmora/config/config.db
as_user mkdir -p "$(dirname "$db")"
as_user env LD_LIBRARY_PATH=/usr/lib/pelmora /tmp/check/PelmoraSeed "$db" "DefaultApiServer=$api" "ResolverListUrl=" \
  "GlobalProxy=1" "OnCloseExit=1" "PackageVerifyKey=$signing_key" "Account=tester" "Password:=secret" "LoginResult=0" "LoginTime=0" "AutoConnect=1"

display=":$((90 + RANDOM % 400))"
"${user_cmd[@]}" Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "$root/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
mkdir -p "$root/home/tester/.config"
client_env=(DISPLAY="$display" GDK_BACKEND=x11 GDK_SCALE=1 VELOUR_BACKEND=gtk GSETTINGS_BACKEND=keyfile)
client=""
# A client that dies by a signal leaves its core in a folder of its own
# (the kernel's core pattern names a file in the dying program's folder);
# its backtrace is read with the build tree's unstripped programs.
mkdir -p "$root/tmp/cores" && in_root chown tester:tester /tmp/cores
ulimit -c unlimited 2>/dev/null || true
start_client() {
  rm -f "$root/tmp/cores/"core*
  "${user_cmd[@]}" "${client_env[@]}" sh -c 'cd /tmp/cores && exec "$0"' "$exec_name" >>"$work/client.log" 2>&1 &
  pids+=($!)
  client=${pids[-1]}
}
# How the client ended (once it has): a signal other than the request to
# end is a crash, told with its backtrace.
crashed() {
  local status=0
  kill -0 "$client" 2>/dev/null && return 1
  wait "$client" 2>/dev/null || status=$?
  [ "$status" -gt 128 ] && [ "$status" != 143 ] || return 1
  echo "the client died by signal $((status - 128)) ($(kill -l $((status - 128)) 2>/dev/null))" >&2
  local core
  core=$(ls -t "$root/tmp/cores/"core* 2>/dev/null | head -1 || true)
  if [ -z "$core" ]; then
    echo "no core was kept (core pattern: $(cat /proc/sys/kernel/core_pattern))" >&2
  else
    # Beside the screenshots: the run's folder goes at its end.
    cp "$core" "$tree/pelmora-deb-root-client.core"
    echo "core: $tree/pelmora-deb-root-client.core" >&2
    # The root as gdb sees it, with the build tree's unstripped programs in
    # place of the installed ones (the same build).
    local g="$work/gdb-root" e
    rm -rf "$g" && mkdir -p "$g/usr/lib/pelmora"
    for e in "$root"/*; do [ "${e##*/}" = usr ] || ln -s "$(readlink "$e" || echo "$e")" "$g/${e##*/}"; done
    for e in "$root"/usr/*; do [ "${e##*/}" = lib ] || ln -s "$e" "$g/usr/${e##*/}"; done
    for e in "$root"/usr/lib/*; do [ "${e##*/}" = pelmora ] || ln -s "$e" "$g/usr/lib/${e##*/}"; done
    for e in "$root"/usr/lib/pelmora/*; do
      if [ -f "$tree/bin/${e##*/}" ]; then ln -s "$tree/bin/${e##*/}" "$g/usr/lib/pelmora/"; else ln -s "$e" "$g/usr/lib/pelmora/"; fi
    done
    gdb -q -batch -ex "set sysroot $g" -ex "thread apply all bt 30" "$tree/bin/Pelmora" \
      "$tree/pelmora-deb-root-client.core" 2>&1 | grep -v -e '^warning: ' -e '^\[New LWP' >&2 || true
  fi
  return 0
}
# The client's log and, when it crashed, its backtrace.
client_failed() {
  echo "$1" >&2
  tail -30 "$work/client.log" >&2
  crashed || true
  exit 1
}
stop_client() {
  kill "$client" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$client" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$client" 2>/dev/null && return 1
  ! crashed
}
proxy_mode() { as_user env GSETTINGS_BACKEND=keyfile gsettings get org.gnome.system.proxy mode 2>/dev/null || echo "'none'"; }
# Connected: the client has set the user's system proxy (within a minute).
wait_connected() {
  mode="'none'"
  for _ in $(seq 600); do
    mode=$(proxy_mode)
    [ "$mode" != "'none'" ] && return 0
    kill -0 "$client" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
start_client
wait_connected || true
if [ "$mode" = "'none'" ]; then
  client_failed "client state: not connected"
fi
if [ "$mode" = "'auto'" ]; then
  pac=$(as_user env GSETTINGS_BACKEND=keyfile gsettings get org.gnome.system.proxy autoconfig-url | tr -d "'")
  proxy=$(curl -fsS --max-time 5 "$pac" | grep -o 'PROXY [0-9.]*:[0-9]*' | head -1 | cut -d' ' -f2)
else
  proxy="127.0.0.1:$(as_user env GSETTINGS_BACKEND=keyfile gsettings get org.gnome.system.proxy.http port)"
fi
echo "client state: connected (system proxy $mode, proxy $proxy)"
page=0
for _ in $(seq 50); do
  page=$(curl -fsS --max-time 10 -x "http://$proxy" "$api/files/blob?size=64" 2>/dev/null | wc -c || true)
  [ "$page" -gt 0 ] && break
  sleep 0.2
done
echo "page fetched through the installed client's proxy: $page bytes"
[ "$page" -gt 0 ]
shot="${PELMORA_SCREENSHOT:-$tree/pelmora-deb-root.png}"
as_user env DISPLAY="$display" xwd -root -silent >"$work/screen.xwd" && convert "xwd:$work/screen.xwd" "$shot" &&
  echo "screenshot: $shot"
stop_client || client_failed "the client did not end cleanly on request"
mode=$(proxy_mode)
echo "client ended on request; system proxy $mode"
[ "$mode" = "'none'" ]

step "the installed client run by root writes nothing into /usr"
installed_list() { in_root find /usr/lib/pelmora | sort; }
before=$(installed_list)
# chroot itself in the background (a function would run in a shell of its
# own, and $! name that shell, not the client).
chroot "$root" env -i HOME=/root PATH=/usr/bin:/bin VELOUR_BACKEND=headless XDG_RUNTIME_DIR=/run/user/0 \
  sh -c 'mkdir -p -m 700 /run/user/0; exec Pelmora' >"$work/root-client.log" 2>&1 &
pids+=($!)
root_client=${pids[-1]}
# Its settings database is made at start; a moment more for its first writes.
for _ in $(seq 300); do [ -f "$root/root/.local/share/Pelmora/config/config.db" ] && break; sleep 0.1; done
sleep 2
kill "$root_client" 2>/dev/null
for _ in $(seq 100); do kill -0 "$root_client" 2>/dev/null || break; sleep 0.1; done
[ -f "$root/root/.local/share/Pelmora/config/config.db" ] ||
  { echo "root's settings are not in /root/.local/share/Pelmora" >&2; tail -20 "$work/root-client.log" >&2; exit 1; }
if [ "$(installed_list)" != "$before" ]; then
  echo "written into /usr/lib/pelmora:" >&2; diff <(echo "$before") <(installed_list) >&2; exit 1
fi
echo "root's settings: /root/.local/share/Pelmora/config/config.db; /usr/lib/pelmora unchanged"

step "the desktop's package service in the root: a system D-Bus, polkit and PackageKit"
# The system side of a desktop: PackageKit installs for the client, and a
# polkit rule gives the user the right to install and to run the client's
# privileged helper (on a desktop, the administrator's password prompt). xdotool is the user's hand on the
# client's window and boxes, tesseract the eyes that read their words.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends packagekit polkitd dbus \
  xdotool tesseract-ocr >>"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; exit 1; }
mkdir -p "$root/etc/polkit-1/rules.d"
cat >"$root/etc/polkit-1/rules.d/50-check-tester.rules" <<'EOF'
polkit.addRule(function(action, subject) {
    if ((action.id.indexOf("org.freedesktop.packagekit.") == 0 || action.id == "net.pelmora.nethelper") &&
        subject.user == "tester")
        return polkit.Result.YES;
});
EOF
in_root dbus-uuidgen --ensure
mkdir -p "$root/run/dbus"
chroot "$root" dbus-daemon --system --nofork --nopidfile >"$work/dbus.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$root/run/dbus/system_bus_socket" ] && break; sleep 0.1; done
[ -S "$root/run/dbus/system_bus_socket" ] || { echo "the system bus did not start" >&2; cat "$work/dbus.log" >&2; exit 1; }
chroot "$root" /usr/lib/polkit-1/polkitd --no-debug >"$work/polkit.log" 2>&1 &
pids+=($!)
# PackageKit is started by the bus at its first call, as on a desktop.
answer=$(as_user gdbus call --system --dest org.freedesktop.PackageKit --object-path /org/freedesktop/PackageKit \
  --method org.freedesktop.DBus.Properties.Get org.freedesktop.PackageKit VersionMajor 2>&1) ||
  { echo "PackageKit does not answer on the system bus: $answer" >&2; exit 1; }
echo "system bus, polkit (tester may install) and PackageKit $(in_root dpkg-query -W -f='${Version}' packagekit)"

x_user() { as_user env DISPLAY="$display" "$@"; }
# The client's visible windows of a name, its main window and those in
# $passed (seen before what is awaited) left out.
main_window=""
passed=""
windows_named() {
  x_user xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vxF -e "${main_window:-none}" ${passed:+-e "$passed"} || true
}
# The words a window shows, read off the screen (enlarged: the client's
# small type reads better), on one line. tesseract on one thread: its
# threads spin for minutes on a busy machine, and the words read are then
# long gone from the screen.
window_words() {
  local geometry X Y WIDTH HEIGHT SCREEN WINDOW
  geometry=$(x_user xdotool getwindowgeometry --shell "$1" 2>/dev/null) || return 0
  eval "$geometry"
  as_user env DISPLAY="$display" xwd -root -silent >"$work/words.xwd" 2>/dev/null || return 0
  convert "xwd:$work/words.xwd" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage -resize 200% "$root/tmp/words.png" || return 0
  in_root env OMP_THREAD_LIMIT=1 tesseract /tmp/words.png - 2>/dev/null | tr -s '\n ' '  ' || true
}
wait_main_window() {
  main_window=""
  for _ in $(seq 600); do
    main_window=$(x_user xdotool search --onlyvisible --name '^Pelmora$' 2>/dev/null | head -1 || true)
    [ -n "$main_window" ] && return 0
    kill -0 "$client" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# The user's Return in the client's box of that title, once it shows.
press_return() {
  local win="" until=$((SECONDS + 180))
  while [ "$SECONDS" -lt "$until" ]; do
    win=$(windows_named "$1" | tail -1)
    [ -n "$win" ] && break
    kill -0 "$client" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -n "$win" ] && timeout 10 "${user_cmd[@]}" env DISPLAY="$display" xdotool windowfocus --sync "$win" key Return
}
strings_file="$root/usr/lib/pelmora/res/Pelmora/string/en/string.xml"
notice=$(sed -n 's/.*Id="IDS_WARM_PROMPT">\([^<]*\)<.*/\1/p' "$strings_file")
# PackageKit's record of the client's transactions.
client_transactions() {
  python3 -c 'import sqlite3,sys
db = sqlite3.connect(sys.argv[1])
print(db.execute("select count(*) from transactions where role = ? and cmdline like ?", (sys.argv[2], "%Pelmora%")).fetchone()[0])' \
    "$root/var/lib/PackageKit/transactions.db" "$1" 2>/dev/null || echo 0
}

step "the client's own files deleted: each brought back by the command the client shows"
# The command is taken from the client's own words, never written here, and
# run as the user who reads it would: in their shell, with sudo.
command_in() { grep -o 'sudo apt .*$' <<<"$1" | head -1 || true; }
run_words() {
  local words="$1" command
  command=$(command_in "$words")
  [ -n "$command" ] || { echo "the client names no command: $words" >&2; exit 1; }
  echo "the client says: $words"
  as_user sh -c "$command" </dev/null >>"$work/repair.log" 2>&1 ||
    { tail -20 "$work/repair.log" >&2; echo "the client's command failed: $command" >&2; exit 1; }
  echo "ran: $command"
}
# What the window's prompt bar says of a missing file, by the client's code
# and the installed texts.
bar_words() {
  as_user env VELOUR_BACKEND=headless LD_LIBRARY_PATH=/usr/lib/pelmora /tmp/check/PelmoraSays /usr/lib/pelmora "$1"
}
# Every file of the packages back as installed (a link resolving to its
# program): dpkg finds nothing missing or changed.
all_back() {
  local changed
  changed=$(in_root dpkg -V "$@" 2>&1 || true)
  [ -z "$changed" ] || { echo "after the client's repair, dpkg -V $*:" >&2; echo "$changed" >&2; exit 1; }
}
# The package file gone from the user's folders: the words say so and where
# to put it; put there (as the user downloads it again), the command works.
kept="$work/${deb##*/}"
mv "$root/home/tester/Downloads/${deb##*/}" "$kept"
rm -f "$root/usr/lib/pelmora/obscure/ss-local"
words=$(bar_words obscure/ss-local) || { echo "no words for a missing ss-local" >&2; exit 1; }
grep -qF "${deb##*/} was found in none of /home/tester/Downloads" <<<"$words" ||
  { echo "the client does not say that its package file is gone: $words" >&2; exit 1; }
grep -qF "into /home/tester/Downloads again" <<<"$words" ||
  { echo "the client does not say where to put its package file: $words" >&2; exit 1; }
echo "the client says: $words"
cp "$kept" "$root/home/tester/Downloads/"
in_root chown tester:tester "/home/tester/Downloads/${deb##*/}"
for file in obscure/ss-local proxy/proxy.pac; do
  rm -f "$root/usr/lib/pelmora/$file"
  words=$(bar_words "$file") || { echo "no words for a missing $file" >&2; exit 1; }
  grep -qF "${file##*/}" <<<"$words" || { echo "the client's words do not name ${file##*/}: $words" >&2; exit 1; }
  run_words "$words"
  [ -e "$root/usr/lib/pelmora/$file" ] || { echo "the client's repair left /usr/lib/pelmora/$file missing" >&2; exit 1; }
  all_back pelmora
  echo "/usr/lib/pelmora/$file is back"
done
# A layout: the client itself names the file and the command, in a box and
# on its error output, and ends (its main window cannot be made).
layout=/usr/lib/pelmora/res/Pelmora/layout/MainDialog.xml
rm -f "$root$layout"
said_before=$(grep -c 'The installed file' "$work/client.log" || true)
start_client
press_return "^$notice\$" || client_failed "no box named the missing layout"
for _ in $(seq 300); do kill -0 "$client" 2>/dev/null || break; sleep 0.1; done
kill -0 "$client" 2>/dev/null && client_failed "the client went on without its main window's layout"
crashed && exit 1
words=$(grep 'The installed file' "$work/client.log" | sed -n "$((said_before + 1))p" | sed 's/^Pelmora: //')
grep -qF "$layout" <<<"$words" || client_failed "the client did not name $layout: $words"
run_words "$words"
[ -f "$root$layout" ] || { echo "the client's repair left $layout missing" >&2; exit 1; }
all_back pelmora
echo "$layout is back"

step "an emptied auto-config template in the smart mode: no proxy set, the window says why"
# The smart mode's template emptied (as by a full disk or a bad edit): the
# client connects, sets nothing on the desktop (no proxy at all beats a
# global one the user did not choose) and says the installed file is empty,
# with its repair.
pac_template=/usr/lib/pelmora/proxy/proxy.pac
cp -p "$root$pac_template" "$work/proxy.pac"
: >"$root$pac_template"
# The client starts in the smart mode (the connection's default).
start_client
wait_main_window || client_failed "no main window"
said=""
until=$((SECONDS + 120))
while [ "$SECONDS" -lt "$until" ]; do
  said=$(window_words "$main_window")
  # The bar's first line (its last word is partly under the round button).
  grep -q 'Connected, the system' <<<"$said" && break
  kill -0 "$client" 2>/dev/null || break
  sleep 0.2
done
as_user env DISPLAY="$display" xwd -root -silent >"$work/screen.xwd" &&
  convert "xwd:$work/screen.xwd" "${shot%.png}-empty-pac.png" && echo "screenshot: ${shot%.png}-empty-pac.png"
grep -q 'Connected, the system' <<<"$said" || client_failed "the window said nothing of the system proxy: $said"
echo "the window says: $said"
mode=$(proxy_mode)
[ "$mode" = "'none'" ] || client_failed "an empty template, yet the desktop's proxy was set: mode $mode"
grep -qi 'empty' <<<"$said" && grep -qF 'proxy.pac' <<<"$said" ||
  client_failed "the window does not say that $pac_template is empty"
grep -qi 'reinstall' <<<"$said" || client_failed "the window does not say how to repair $pac_template"
echo "desktop's proxy: $mode"
stop_client || client_failed "the client did not end cleanly on request"
cp -p "$work/proxy.pac" "$root$pac_template"
all_back pelmora

step "no usable sandbox for Chromium: the web views say why instead of loading for good"
# In a chroot the kernel refuses new user namespaces, as on a system where
# they are off; without chromium-sandbox's setuid helper Chromium has no
# sandbox left and does not start.
if as_user unshare --user true 2>/dev/null; then echo "user namespaces are allowed in the root" >&2; exit 1; fi
in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q chromium-sandbox >>"$work/apt.log" 2>&1 ||
  { tail -20 "$work/apt.log" >&2; exit 1; }
said_before=$(grep -c 'the web views cannot show pages' "$work/client.log" || true)
start_client
wait_main_window || client_failed "no main window"
said=""
until=$((SECONDS + 180))
while [ "$SECONDS" -lt "$until" ]; do
  said=$(grep 'the web views cannot show pages' "$work/client.log" | sed -n "$((said_before + 1))p" || true)
  [ -n "$said" ] && break
  kill -0 "$client" 2>/dev/null || break
  sleep 0.2
done
[ -n "$said" ] || client_failed "the web views did not say that Chromium cannot start"
grep -q 'no usable sandbox.*chromium-sandbox' <<<"$said" || client_failed "not the sandbox's reason: $said"
echo "the client's log: ${said#*: }"
# The package page's view, as the user opens it: its tab at the top.
eval "$(x_user xdotool getwindowgeometry --shell "$main_window")"
x_user xdotool mousemove $((X + 183)) $((Y + 65)) click 1
sleep 1
as_user env DISPLAY="$display" xwd -root -silent >"$work/screen.xwd" &&
  convert "xwd:$work/screen.xwd" "${shot%.png}-no-sandbox.png" && echo "screenshot: ${shot%.png}-no-sandbox.png"
stop_client || client_failed "the client did not end cleanly on request"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q chromium-sandbox >>"$work/apt.log" 2>&1 ||
  { tail -20 "$work/apt.log" >&2; exit 1; }

step "a damaged upgrade refused: the user's own file of the offered name stays as it was"
arch=$(dpkg-deb -f "$deb" Architecture)
current=$(dpkg-deb -f "$deb" Version)
release=${current%%~*}
announced="${release%.*}.$(( ${release##*.} + 1 ))"
upgrade_version="$announced${current#"$release"}"
upgrade_name="pelmora_${upgrade_version}_${arch}.deb"
dpkg-deb -R "$deb" "$work/upgrade"
sed -i "s/^Version: .*/Version: $upgrade_version/" "$work/upgrade/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/upgrade" "$work/$upgrade_name" >/dev/null
curl -fsS -X POST -H 'Content-Type: application/octet-stream' --data-binary "@$work/$upgrade_name" \
  "$api/_test/file?name=$upgrade_name" >/dev/null
# The user fetched that version already: a good package under the very name
# of the offer. The service sends it with one byte changed (beside the good
# file's signature); the user answers Yes to the upgrade.
user_copy="/home/tester/Downloads/$upgrade_name"
cp "$work/$upgrade_name" "$root$user_copy"
in_root chown tester:tester "$user_copy"
curl -fsS -X POST "$api/_test/reply" --data-urlencode "name=Upgrade" \
  --data-urlencode "xml=<root result=\"0\" version=\"$announced\" force=\"0\" url=\"$api/download/$upgrade_name?damage=flip\"/>" >/dev/null
as_user env LD_LIBRARY_PATH=/usr/lib/pelmora /tmp/check/PelmoraSeed "$db" "PromptVersionTime=0"
start_client
wait_main_window || client_failed "no main window"
press_return "^$notice\$" || client_failed "no upgrade question"
# The box that tells of the refusal bears the client's title, as the
# download's window does: it is the one that says so.
said=""
refused=""
until=$((SECONDS + 180))
while [ "$SECONDS" -lt "$until" ] && [ -z "$refused" ]; do
  for win in $(windows_named '^Pelmora$'); do
    said=$(window_words "$win")
    grep -qi 'refused' <<<"$said" && refused=$win && break
  done
  kill -0 "$client" 2>/dev/null || break
  sleep 0.2
done
[ -n "$refused" ] || client_failed "no box said that the download was refused"
echo "the box says: $said"
timeout 10 "${user_cmd[@]}" env DISPLAY="$display" xdotool windowfocus --sync "$refused" key Return ||
  client_failed "the refusal's box could not be answered"
installed=$(in_root dpkg-query -W -f='${Version}' pelmora)
[ "$installed" = "$current" ] || client_failed "a damaged package was installed: pelmora $installed"
cmp -s "$work/$upgrade_name" "$root$user_copy" ||
  client_failed "the user's own $user_copy is $( [ -e "$root$user_copy" ] && echo changed || echo gone)"
echo "the user's $user_copy is there, byte for byte; in the folder: $(ls "$root/home/tester/Downloads" | tr '\n' ' ')"
stop_client || client_failed "the client did not end cleanly on request"

step "an upgrade through the client: the service offers a newer signed package, PackageKit installs it"
curl -fsS -X POST "$api/_test/reply" --data-urlencode "name=Upgrade" \
  --data-urlencode "xml=<root result=\"0\" version=\"$announced\" force=\"1\" url=\"$api/download/$upgrade_name\"/>" >/dev/null
echo "offered: $upgrade_name ($(du -k "$work/$upgrade_name" | cut -f1) KiB), signed by the service's test key"
# A signed-in client looks for a new version once in two days: the last
# look is forgotten.
as_user env LD_LIBRARY_PATH=/usr/lib/pelmora /tmp/check/PelmoraSeed "$db" "PromptVersionTime=0"
started=$SECONDS
start_client
wait_main_window || client_failed "no main window"
press_return "^$notice\$" || client_failed "no upgrade box"
installed=""
until=$((SECONDS + 300))
while [ "$SECONDS" -lt "$until" ]; do
  # The download's window bears the client's title too: not the box awaited.
  passed=$(printf '%s\n' $passed $(windows_named '^Pelmora$') | sort -u)
  installed=$(in_root dpkg-query -W -f='${Version}' pelmora 2>/dev/null || true)
  [ "$installed" = "$upgrade_version" ] && break
  kill -0 "$client" 2>/dev/null || break
  sleep 0.1
done
[ "$installed" = "$upgrade_version" ] ||
  client_failed "the upgrade was not installed: pelmora $installed"
echo "downloaded, verified and installed through PackageKit in $(( SECONDS - started )) s: pelmora $installed"
# The new version is offered nothing more.
curl -fsS -X POST "$api/_test/reply" --data-urlencode "name=Upgrade" \
  --data-urlencode "xml=<root result=\"0\" version=\"$announced\" force=\"0\"/>" >/dev/null
# The box that tells of it (the client's own title), then the new program
# in place of the old one, in the same process.
press_return '^Pelmora$' || client_failed "no box told of the upgrade"
passed=""
exe=""
for _ in $(seq 300); do
  exe=$(readlink "/proc/$client/exe" 2>/dev/null || true)
  [ -n "$exe" ] && [[ "$exe" != *"(deleted)" ]] && break
  sleep 0.1
done
[ -n "$exe" ] && [[ "$exe" != *"(deleted)" ]] ||
  client_failed "the new version did not start: ${exe:-the client ended}"
wait_connected || client_failed "the new version did not connect"
echo "the client told of it and started the new version (${exe#"$root"}), which connected (system proxy $mode)"
stop_client || client_failed "the client did not end cleanly on request"

step "a deleted file of an installed engine's package: the client's repair brings it back"
rm -f "$root/usr/bin/ss-local"
asked_before=$(client_transactions install-packages)
start_client
wait_main_window || client_failed "no main window"
# The prompt bar shows at the bottom of the main window (its grey over the
# window's white); the user presses its action, at the bar's bottom left.
eval "$(x_user xdotool getwindowgeometry --shell "$main_window")"
bar_colour() {
  as_user env DISPLAY="$display" xwd -root -silent >"$work/probe.xwd" 2>/dev/null &&
    convert "xwd:$work/probe.xwd" -format "%[hex:p{$((X + 20)),$((Y + HEIGHT - 80))}]" info: 2>/dev/null
}
until=$((SECONDS + 120))
while [ "$SECONDS" -lt "$until" ]; do
  [ "$(bar_colour)" = F8F8F8 ] && break
  kill -0 "$client" 2>/dev/null || break
  sleep 0.2
done
[ "$(bar_colour)" = F8F8F8 ] || client_failed "no prompt of the missing program"
x_user xdotool mousemove $((X + 67)) $((Y + HEIGHT - 90)) click 1
answered=""
until=$((SECONDS + 300))
while [ "$SECONDS" -lt "$until" ]; do
  answered=$(windows_named "^$notice\$" | tail -1)
  [ -n "$answered" ] && break
  kill -0 "$client" 2>/dev/null || break
  sleep 0.1
done
[ -n "$answered" ] || client_failed "the repair was not offered or not answered"
# The box is drawn (it once stayed black on this user's X server): its
# title bar, the velour's colour with the title in white, is never black.
eval "$(x_user xdotool getwindowgeometry --shell "$answered")"
box_title() {
  as_user env DISPLAY="$display" xwd -root -silent >"$work/probe.xwd" 2>/dev/null &&
    convert "xwd:$work/probe.xwd" -format "%[hex:p{$((X + 30)),$((Y + 20))}]" info: 2>/dev/null
}
for _ in $(seq 100); do [ "$(box_title)" != 000000 ] && break; sleep 0.1; done
[ "$(box_title)" != 000000 ] || client_failed "the repair's box shows black"
shot="${PELMORA_SCREENSHOT:-$tree/pelmora-deb-root.png}"
as_user env DISPLAY="$display" xwd -root -silent >"$work/screen.xwd" && convert "xwd:$work/screen.xwd" "${shot%.png}-repair.png"
# The package is installed: the client installs it again through its
# privileged helper (apt-get), not PackageKit, whose reinstall on Debian 12
# restores nothing. A repair that leaves the file missing fails the check.
asked=$(( $(client_transactions install-packages) - asked_before ))
[ -x "$root/usr/bin/ss-local" ] ||
  client_failed "the client's repair left ss-local missing (PackageKit asked $asked times)"
all_back shadowsocks-libev
echo "the client's repair installed shadowsocks-libev again: ss-local is back"
press_return "^$notice\$" || { echo "the repair's box did not close" >&2; exit 1; }
stop_client || client_failed "the client did not end cleanly on request"
start_client
wait_connected || client_failed "the client did not connect after the repair"
echo "the client connects again (system proxy $mode)"
stop_client || client_failed "the client did not end cleanly on request"

step "a deleted file of an engine's package, repaired by the command the client gives"
# What the prompt bar shows for a deleted privoxy (an installed package: apt
# must install it again), run as the user would.
rm -f "$root/usr/sbin/privoxy"
words=$(bar_words proxy/privoxy) || { echo "no words for a missing privoxy" >&2; exit 1; }
run_words "$words"
[ -x "$root/usr/sbin/privoxy" ] || { echo "the client's command did not bring privoxy back" >&2; exit 1; }
all_back privoxy pelmora
echo "privoxy is back"

step "apt purge pelmora leaves nothing of it"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q pelmora >>"$work/apt.log" 2>&1 ||
  { tail -20 "$work/apt.log" >&2; exit 1; }
left=$(in_root sh -c 'ls -d /usr/lib/pelmora /usr/bin/Pelmora /usr/share/doc/pelmora 2>/dev/null' || true)
[ -z "$left" ] || { echo "left after the purge: $left" >&2; exit 1; }
if grep -q "pelmora.*not empty" "$work/apt.log"; then grep "pelmora.*not empty" "$work/apt.log" >&2; exit 1; fi
echo "purged: nothing left"
echo "check-deb-root: the package installs and the client runs in a fresh Debian 12 root"
