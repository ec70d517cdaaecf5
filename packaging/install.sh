#!/usr/bin/env bash
# `make install`: installs Norvella from a build tree into a prefix, refreshes
# the prefix's desktop database and makes Norvella the current user's handler
# of "norvella:" links (the browser's sign-in callback).
#
# Usage: packaging/install.sh <build folder> <prefix>
#
# It keeps a record of what it did in <prefix>/share/norvella/install-record:
# the files installed, the folders it had to create, the desktop-database
# cache and the handler registration, so that packaging/uninstall.sh can undo
# exactly that and nothing else.
set -euo pipefail

die() {
  echo "install: $*" >&2
  exit 1
}

[ $# -eq 2 ] || die "usage: $0 <build folder> <prefix>"
build=$1
prefix=$2
[ -n "$prefix" ] || die "the prefix is empty"
case "$prefix" in
  *$'\n'* | *\\*) die "the prefix cannot hold a line break or a backslash, which CMake's install cannot handle" ;;
  /*) ;;
  *) prefix="$PWD/$prefix" ;;
esac
prefix=${prefix%/}
[ -n "$prefix" ] || die "refusing to install into /"
[ -f "$build/cmake_install.cmake" ] || die "no configured build in $build (run make build first)"

record_dir="$prefix/share/norvella"
record="$record_dir/install-record"
applications="$prefix/share/applications"
handler_type="x-scheme-handler/norvella"
config_home=${XDG_CONFIG_HOME:-$HOME/.config}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# What the install will put where, learnt from a staged install, so that the
# folders it has to create are known before it creates them.
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
created_dirs=()
while IFS= read -r -d '' staged; do
  target=${staged#"$stage"}
  [ -e "$target" ] || created_dirs+=("$target")
done < <(find "$stage$prefix" -depth -type d -print0)
# Ancestors of the prefix that do not exist yet are created too.
ancestor=$(dirname "$prefix")
while [ "$ancestor" != "/" ] && [ ! -e "$ancestor" ]; do
  created_dirs+=("$ancestor")
  ancestor=$(dirname "$ancestor")
done
[ -e "$record_dir" ] || created_dirs+=("$record_dir")

# A reinstall keeps what the first install recorded it had created and the
# handler it replaced.
previous_handler=""
created_cache=""
created_mimeapps=""
created_config=""
if [ -f "$record" ]; then
  while IFS=$'\t' read -r kind value; do
    case "$kind" in
      dir) created_dirs+=("$value") ;;
      previous-handler) previous_handler=$value ;;
      created-cache) created_cache=created ;;
      created-mimeapps) created_mimeapps=created ;;
      created-config-folder) created_config=created ;;
    esac
  done <"$record"
else
  previous_handler=$(xdg-mime query default "$handler_type" 2>/dev/null || true)
  [ "$previous_handler" = "norvella.desktop" ] && previous_handler=""
  [ -e "$applications/mimeinfo.cache" ] || created_cache=created
  [ -e "$config_home/mimeapps.list" ] || created_mimeapps=created
  [ -e "$config_home" ] || created_config=created
fi

cmake --install "$build" --prefix "$prefix"

mkdir -p "$record_dir"
{
  # CMake writes the manifest without a final line break.
  while IFS= read -r file || [ -n "$file" ]; do
    if [ -n "$file" ]; then printf 'file\t%s\n' "$file"; fi
  done <"$build/install_manifest.txt"
  printf '%s\n' "${created_dirs[@]}" | LC_ALL=C sort -u | while IFS= read -r dir; do
    if [ -n "$dir" ]; then printf 'dir\t%s\n' "$dir"; fi
  done
  printf 'previous-handler\t%s\n' "$previous_handler"
  if [ -n "$created_cache" ]; then printf 'created-cache\t%s\n' "$applications/mimeinfo.cache"; fi
  if [ -n "$created_mimeapps" ]; then printf 'created-mimeapps\t%s\n' "$config_home/mimeapps.list"; fi
  if [ -n "$created_config" ]; then printf 'created-config-folder\t%s\n' "$config_home"; fi
} >"$record.new"
mv "$record.new" "$record"

if command -v update-desktop-database >/dev/null; then
  update-desktop-database -q "$applications"
fi
if [ -f "$prefix/share/icons/hicolor/icon-theme.cache" ] && command -v gtk-update-icon-cache >/dev/null; then
  gtk-update-icon-cache -q -t -f "$prefix/share/icons/hicolor" || true
fi

if command -v xdg-mime >/dev/null; then
  xdg-mime default norvella.desktop "$handler_type"
else
  echo "install: xdg-mime is missing (package xdg-utils): \"norvella:\" links are not registered" >&2
fi

# Desktops find entries only in the data folders they search.
data_dirs="${XDG_DATA_HOME:-$HOME/.local/share}:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
case ":$data_dirs:" in
  *":$prefix/share:"* | *":$prefix/share/:"*) ;;
  *) echo "install: note: $prefix/share is not among the desktop's data folders ($data_dirs);" \
    "the desktop will not list Norvella or hand it \"norvella:\" links" >&2 ;;
esac
echo "Installed Norvella into $prefix"
