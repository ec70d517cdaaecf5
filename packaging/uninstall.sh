#!/usr/bin/env bash
# `make uninstall`: undoes what packaging/install.sh did in a prefix, from its
# record: removes the installed files and the folders the install created
# (when they are empty again), refreshes or removes the desktop-database cache,
# and takes back the "norvella:" handler registration (restoring the handler
# it replaced, if any). Nothing outside the prefix is removed except that one
# registration.
#
# Usage: packaging/uninstall.sh <prefix>
set -euo pipefail

die() {
  echo "uninstall: $*" >&2
  exit 1
}

[ $# -eq 1 ] || die "usage: $0 <prefix>"
prefix=$1
[ -n "$prefix" ] || die "the prefix is empty"
case "$prefix" in
  /*) ;;
  *) prefix="$PWD/$prefix" ;;
esac
prefix=${prefix%/}
[ -n "$prefix" ] || die "refusing to uninstall from /"

record="$prefix/share/norvella/install-record"
[ -f "$record" ] || die "Norvella is not installed in $prefix (no $record)"
applications="$prefix/share/applications"
handler_type="x-scheme-handler/norvella"

# Only paths below the prefix are touched, whatever the record says.
inside() {
  case "$1" in
    "$prefix"/*) ! [[ "/$1/" == *"/../"* ]] ;;
    *) return 1 ;;
  esac
}

files=()
dirs=()
previous_handler=""
created_cache=""
created_mimeapps=""
created_config=""
while IFS=$'\t' read -r kind value; do
  case "$kind" in
    file) files+=("$value") ;;
    dir) dirs+=("$value") ;;
    previous-handler) previous_handler=$value ;;
    created-cache) created_cache=$value ;;
    created-mimeapps) created_mimeapps=$value ;;
    created-config-folder) created_config=$value ;;
  esac
done <"$record"

# The handler registration, only while it is still the one the install made.
# The user's list is read directly: xdg-mime answers only for entries it can
# find, which an entry outside the desktop's data folders is not.
config_home=${XDG_CONFIG_HOME:-$HOME/.config}
registration='^x-scheme-handler/norvella=norvella\.desktop;\?[[:space:]]*$'
if grep -qs "$registration" "$config_home/mimeapps.list"; then
  if [ -n "$previous_handler" ] && command -v xdg-mime >/dev/null; then
    xdg-mime default "$previous_handler" "$handler_type"
  else
    list="$config_home/mimeapps.list"
    sed -i -e "\\|$registration|d" "$list"
    # A list the install created and that now names nothing goes too.
    if [ "$list" = "$created_mimeapps" ] && ! grep -q '=' "$list"; then
      rm -f -- "$list"
    fi
    if [ -n "$created_config" ]; then
      rmdir -- "$created_config" 2>/dev/null || true
    fi
  fi
fi

for file in "${files[@]}"; do
  if ! inside "$file"; then
    echo "uninstall: skipping $file, which is outside $prefix" >&2
    continue
  fi
  if [ -f "$file" ] || [ -L "$file" ]; then
    rm -f -- "$file"
  fi
done

# The desktop-database cache: gone with the install's last entry when the
# install made it, otherwise rebuilt without Norvella's entry.
if [ -d "$applications" ]; then
  if [ -n "$created_cache" ] && ! compgen -G "$applications/*.desktop" >/dev/null \
    && ! compgen -G "$applications/*/*.desktop" >/dev/null; then
    rm -f -- "$applications/mimeinfo.cache"
  elif command -v update-desktop-database >/dev/null; then
    update-desktop-database -q "$applications"
  fi
fi
if [ -f "$prefix/share/icons/hicolor/icon-theme.cache" ] && command -v gtk-update-icon-cache >/dev/null; then
  gtk-update-icon-cache -q -t -f "$prefix/share/icons/hicolor" || true
fi

rm -f -- "$record"
# Deepest folders first; a folder that still holds something stays.
printf '%s\n' "${dirs[@]}" | LC_ALL=C sort -ru | while IFS= read -r dir; do
  # The prefix and its ancestors count when the install created them.
  if [ -n "$dir" ] && { inside "$dir" || [[ "$prefix/" == "$dir"/* ]]; } && [ -d "$dir" ]; then
    rmdir -- "$dir" 2>/dev/null || true
  fi
done
echo "Removed Norvella from $prefix"
