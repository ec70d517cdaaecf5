#!/usr/bin/env bash
# scripts/check-layers.sh fails on each kind of break it is there to catch,
# passes the tree as it is, and fails rather than passes when it cannot list
# Qt Widgets' headers. Each case runs the check on a copy of src/ with one
# change made to it.
# Usage: check-layers-test.sh <source tree>
set -uo pipefail
source_root=${1:?usage: check-layers-test.sh <source tree>}
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0

# check <case> <expected exit status> <text the output must hold> <change to the tree> [check arguments...]
check() {
  local name=$1 expected=$2 text=$3 change=$4
  shift 4
  rm -rf "$work/tree"
  mkdir -p "$work/tree/scripts"
  cp "$source_root/scripts/check-layers.sh" "$work/tree/scripts/"
  cp -r "$source_root/src" "$work/tree/src"
  (cd "$work/tree" && eval "$change") || { echo "FAIL $name: the change did not apply"; failed=1; return; }
  local output status
  output=$(bash "$work/tree/scripts/check-layers.sh" "$@" 2>&1)
  status=$?
  if [ "$status" -ne "$expected" ] || ! grep -qF -- "$text" <<<"$output"; then
    echo "FAIL $name: exit status $status (wanted $expected), output:"
    sed 's/^/    /' <<<"$output"
    failed=1
  else
    echo "ok   $name"
  fi
}

probe='echo "#include <$1>" > "$2"' # a file of src/ that includes one header
check "the tree as it is" 0 "the link lines agree" true
check "Qt's headers not where it is told" 1 "no Qt Widgets headers in $work/no-qt" true --qt-headers "$work/no-qt"
check "Xlib in Timeline" 1 "src/Timeline/Probe.cpp:1: #include <X11/Xlib.h>: only Platform/" \
  "set -- X11/Xlib.h src/Timeline/Probe.cpp; $probe"
check "xkbcommon in Recording" 1 "#include <xkbcommon/xkbcommon.h>: only Platform/" \
  "set -- xkbcommon/xkbcommon.h src/Recording/Probe.cpp; $probe"
check "Xlib in Platform/Capture" 0 "the link lines agree" "set -- X11/Xlib.h src/Platform/Capture/Probe.cpp; $probe"
check "a widget below the widget line" 1 "#include <QLabel>: Timeline lies below the Qt Widgets line" \
  "set -- QLabel src/Timeline/Probe.cpp; $probe"
check "a folder above" 1 "Model may not include Timeline" \
  "echo '#include \"Timeline/TimelinePlayer.h\"' > src/Model/Probe.cpp"
check "a table edge no library links" 1 \
  "Compositor may include Platform/Capture (scripts/check-layers.sh), but norvella_compositor does not link norvella_capture" \
  "sed -i 's/ norvella_capture)/)/' src/Compositor/CMakeLists.txt && ! grep -q norvella_capture src/Compositor/CMakeLists.txt"
check "a link the table does not allow" 1 \
  "norvella_compositor links norvella_speech, but the table of scripts/check-layers.sh does not let Compositor include Platform/Speech" \
  "sed -i 's/ norvella_ui/ norvella_ui norvella_speech/' src/Compositor/CMakeLists.txt"
exit $failed
