#!/usr/bin/env bash
# Checks the Debian package by hand (not part of `make test`: it installs the
# package system-wide): builds it with `make package`, shows `dpkg-deb --info`,
# runs lintian (errors fail), installs it with apt, starts /usr/bin/norvella on
# a private Xvfb display until its main window "Norvella" shows, removes the
# package and checks that none of its files is left.
#
# Usage (as root, from the source tree): bash packaging/check-deb.sh [build folder]
# Needs lintian (apt-get install lintian), Xvfb and x11-utils.
set -euo pipefail

build=${1:-build}
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "check-deb: run as root (it installs the package)" >&2; exit 1; }
command -v lintian >/dev/null || { echo "check-deb: needs lintian (apt-get install lintian)" >&2; exit 1; }
if dpkg-query -W -f='${Status}' norvella 2>/dev/null | grep -q "install ok installed"; then
  echo "check-deb: a norvella package is installed already; remove it first" >&2
  exit 1
fi

make package BUILD_DIR="$build" JOBS="${JOBS:-3}"
deb=$(ls -t "$build"/packages/norvella_*.deb | head -n 1)
echo "== $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

echo "== lintian (errors fail the check)"
lintian --fail-on error --tag-display-limit 0 "$deb"

echo "== apt install"
apt-get install -y -o DPkg::Lock::Timeout=300 "./$deb"
mapfile -t installed < <(dpkg -L norvella | while IFS= read -r path; do [ -f "$path" ] && echo "$path"; done)
echo "installed files: ${#installed[@]}"
desktop-file-validate /usr/share/applications/norvella.desktop
grep -q '^Exec=/usr/bin/norvella %u$' /usr/share/applications/norvella.desktop
grep -q 'x-scheme-handler/norvella=norvella.desktop' /usr/share/applications/mimeinfo.cache

echo "== start under Xvfb"
scratch=$(mktemp -d)
display=150
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
app=""
finish() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap finish EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
mkdir -m 700 "$scratch/runtime"
env -u XDG_CURRENT_DESKTOP DISPLAY=":$display" HOME="$scratch" XDG_RUNTIME_DIR="$scratch/runtime" \
  XDG_CONFIG_HOME="$scratch/.config" XDG_DATA_HOME="$scratch/.local/share" norvella >"$scratch/norvella.log" 2>&1 &
app=$!
shown=""
for _ in $(seq 1 150); do
  if DISPLAY=":$display" xwininfo -root -tree 2>/dev/null | grep -q '"Norvella"'; then
    shown=yes
    break
  fi
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$shown" ]; then
  echo "check-deb: the main window did not show" >&2
  cat "$scratch/norvella.log" >&2
  exit 1
fi
echo "main window shown"
kill -TERM "$app"
wait "$app" || true
app=""

echo "== apt remove"
apt-get purge -y -o DPkg::Lock::Timeout=300 norvella
left=0
for path in "${installed[@]}"; do
  if [ -e "$path" ]; then
    echo "left behind: $path" >&2
    left=1
  fi
done
if grep -qs 'norvella.desktop' /usr/share/applications/mimeinfo.cache; then
  echo "left behind: norvella.desktop in /usr/share/applications/mimeinfo.cache" >&2
  left=1
fi
[ "$left" -eq 0 ]
echo "check-deb: all good"
