#!/usr/bin/env bash
# Fails when a file of src/ includes a header of a folder above its own or
# beside it, a Qt Widgets header below the folders where widgets start, or a
# system library's header (XCB, Xlib, xkbcommon, PulseAudio, FFmpeg, EGL/GL,
# V4L2, OpenCV, PocketSphinx) outside Platform/; and when the layer table below
# and the libraries' link lines in src/*/CMakeLists.txt disagree about which
# folder builds on which. Runs before the build in CI, beside the format
# check. Tests, benchmarks, tools and fuzz targets may include anything: only
# src/ is read.
# Usage: scripts/check-layers.sh [--qt-headers <folder holding QtWidgets/>]
set -uo pipefail
cd "$(dirname "$0")/.."

qt_headers=
while [ $# -gt 0 ]; do
  case $1 in
    --qt-headers)
      qt_headers=${2:?--qt-headers needs a folder}
      shift 2
      ;;
    *)
      echo "usage: scripts/check-layers.sh [--qt-headers <folder holding QtWidgets/>]" >&2
      exit 2
      ;;
  esac
done

# The layers of src/, bottom first: each folder and the folders it builds on.
# A folder may include its own headers and those of every folder it reaches
# through this table; a subfolder named here (Cloud/Views, Editor/ExportSheet)
# is a folder of its own, so its parent may not include it. A new folder of
# src/ needs a row.
layers='
Model:
Shaders:
Platform/System:
Platform/Media:
Platform/Ui:         Platform/System
Platform/Gpu:        Shaders
Platform/Speech:     Platform/System
Platform/Audio:      Platform/System Platform/Media
Platform/Camera:     Platform/System Platform/Media
Platform/Capture:    Platform/System Platform/Media Platform/Audio
Cloud:               Model Platform/System Platform/Media
Compositor:          Model Shaders Platform/Ui Platform/Gpu Platform/Capture
Assets:              Compositor Cloud Platform/Audio
Timeline:            Assets Platform/Camera Platform/Speech
Recording:           Model Platform/Ui Platform/Gpu Platform/Audio Platform/Camera Platform/Capture
Auth:                Cloud
Export:              Timeline Cloud
Inspector:           Assets
Cloud/Views:         Cloud Platform/Ui
RecorderUI:          Recording
Editor:              Export Inspector
Editor/ExportSheet:  Editor Cloud/Views
App:                 Editor/ExportSheet RecorderUI Auth
'
# Qt Widgets starts at these folders: they and every folder that reaches one
# of them may include its headers; the folders below may not.
widget_roots='RecorderUI Inspector Cloud/Views'
# The headers of Qt Widgets: its class headers (QWidget, QLabel...), listed
# from the installed Qt. Without the list a widget include below the line
# would pass unseen, so a list that cannot be made fails the check.
if [ -z "$qt_headers" ]; then
  qt_headers=$(ls -d /usr/include/*/qt6 /usr/include/qt6 2>/dev/null | head -n 1)
fi
widget_headers=$(ls "$qt_headers/QtWidgets" 2>/dev/null | grep '^Q' | tr '\n' ' ')
if [ -z "$widget_headers" ]; then
  echo "check-layers: no Qt Widgets headers in ${qt_headers:-/usr/include/*/qt6}/QtWidgets, so widget includes" \
    "cannot be checked (install qt6-base-dev, or name Qt's include folder with --qt-headers)" >&2
  exit 1
fi

# The awk below reads two kinds of lines: one per CMakeLists.txt of src/,
# "@cmake <file> <its text on one line, comments dropped>", and then one per
# include of src/, "<file>:<line>:<the include>".
{
  find src -name CMakeLists.txt | sort | while read -r cmake_file; do
    printf '@cmake %s %s\n' "$cmake_file" "$(sed 's/#.*//' "$cmake_file" | tr '\n\t' '  ')"
  done
  find src -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z \
    | xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' /dev/null
} | awk -v layers="$layers" -v widgetRoots="$widget_roots" -v widgetHeaders="$widget_headers" '
    # The folder of a path: the longest folder of the table it lies in.
    function folderOf(path,    best, f) {
        best = ""
        for (f in below)
            if ((path == f || index(path, f "/") == 1) && length(f) > length(best))
                best = f
        return best
    }
    # Marks every folder `f` reaches in graph `g` ("table" or "links") as
    # reached from `top`: reached[g, top, folder].
    function reach(g, top, f,    n, i, deps) {
        n = split(edges[g, f], deps, " ")
        for (i = 1; i <= n; i++) {
            if ((g SUBSEP top SUBSEP deps[i]) in reached)
                continue
            reached[g, top, deps[i]] = 1
            reach(g, top, deps[i])
        }
    }
    # Records what the norvella_library() and target_link_libraries() calls
    # of one CMakeLists.txt say: which library each folder makes, and which
    # libraries each links.
    function readCMake(file, text,    call, isLibrary, words, n, i, name, folder) {
        folder = file; sub(/^src\//, "", folder); sub(/\/?CMakeLists\.txt$/, "", folder)
        while (match(text, /(norvella_library|target_link_libraries)[[:space:]]*\([^)]*\)/)) {
            call = substr(text, RSTART, RLENGTH)
            text = substr(text, RSTART + RLENGTH)
            isLibrary = call ~ /^norvella_library/
            sub(/^[^(]*\(/, "", call); sub(/\)$/, "", call)
            n = split(call, words, " ")
            name = words[1]
            if (isLibrary) {
                libraryFolder[name] = folder
                libraryFile[name] = file
            }
            for (i = 2; i <= n; i++)
                if (words[i] ~ /^norvella_[a-z_]+$/)
                    links[name] = links[name] " " words[i]
        }
    }
    # Fails where the table and the link lines disagree: every folder a
    # folder may include is a library its library links, directly or through
    # others, and every library a library links is one of a folder it may
    # include. Only direct edges are named, so one wrong edge is one line.
    function checkLinks(    f, name, n, i, deps, to) {
        for (name in libraryFolder) {
            f = libraryFolder[name]
            libraryOf[f] = name
            if (!(f in below)) {
                printf "%s: %s is made here, but %s has no row in the layer table of scripts/check-layers.sh\n", \
                    libraryFile[name], name, f
                failed = 1
            }
        }
        for (f in below)
            if (!(f in libraryOf)) {
                printf "scripts/check-layers.sh: the table has a row for %s, but src/%s/CMakeLists.txt makes no library\n", f, f
                failed = 1
            }
        for (name in libraryFolder) {
            n = split(links[name], deps, " ")
            for (i = 1; i <= n; i++)
                if (deps[i] in libraryFolder && deps[i] != name)
                    edges["links", libraryFolder[name]] = edges["links", libraryFolder[name]] " " libraryFolder[deps[i]]
        }
        for (f in libraryOf)
            reach("links", f, f)
        for (f in below) {
            if (!(f in libraryOf))
                continue
            n = split(edges["table", f], deps, " ")
            for (i = 1; i <= n; i++)
                if ((deps[i] in libraryOf) && !(("links" SUBSEP f SUBSEP deps[i]) in reached)) {
                    printf "%s: %s may include %s (scripts/check-layers.sh), but %s does not link %s\n", \
                        libraryFile[libraryOf[f]], f, deps[i], libraryOf[f], libraryOf[deps[i]]
                    failed = 1
                }
        }
        for (f in libraryOf) {
            if (!(f in below))
                continue
            n = split(edges["links", f], deps, " ")
            for (i = 1; i <= n; i++) {
                to = deps[i]
                if ((to in below) && !(("table" SUBSEP f SUBSEP to) in reached)) {
                    printf "%s: %s links %s, but the table of scripts/check-layers.sh does not let %s include %s\n", \
                        libraryFile[libraryOf[f]], libraryOf[f], libraryOf[to], f, to
                    failed = 1
                }
            }
        }
    }
    BEGIN {
        n = split(layers, rows, "\n")
        for (i = 1; i <= n; i++) {
            if (rows[i] !~ /:/)
                continue
            name = rows[i]; sub(/:.*/, "", name); gsub(/[[:space:]]/, "", name)
            deps = rows[i]; sub(/^[^:]*:/, "", deps); gsub(/^[[:space:]]+|[[:space:]]+$/, "", deps)
            gsub(/[[:space:]]+/, " ", deps)
            below[name] = 1
            edges["table", name] = deps
        }
        for (f in below)
            reach("table", f, f)
        n = split(widgetRoots, roots, " ")
        for (f in below)
            for (i = 1; i <= n; i++)
                if (f == roots[i] || (("table" SUBSEP f SUBSEP roots[i]) in reached))
                    widgets[f] = 1
        n = split(widgetHeaders, names, " ")
        for (i = 1; i <= n; i++)
            widgetHeader[names[i]] = 1
        failed = 0
    }
    /^@cmake / {
        file = $2
        text = $0; sub(/^@cmake [^ ]* /, "", text)
        readCMake(file, text)
        next
    }
    {
        # file:line:#include "X/Y.h"
        file = $0; sub(/:.*/, "", file)
        rest = substr($0, length(file) + 2)
        line = rest; sub(/:.*/, "", line)
        from = folderOf(substr(file, 5))
        if (rest ~ /#[[:space:]]*include[[:space:]]*</) {
            header = rest; sub(/^[^<]*</, "", header); sub(/>.*/, "", header)
            if (substr(file, 5, 9) != "Platform/" \
                && header ~ /^(xcb\/|X11\/|xkbcommon\/|pulse\/|libav|libsw|EGL\/|GL\/|linux\/videodev2\.h$|libv4l2\.h$|opencv2\/|pocketsphinx\.h$|sphinxbase\/)/) {
                printf "%s:%s: #include <%s>: only Platform/ includes system library headers\n", file, line, header
                failed = 1
            }
            if (from != "" && !(from in widgets) && (header in widgetHeader || header ~ /^QtWidgets(\/|$)/)) {
                printf "%s:%s: #include <%s>: %s lies below the Qt Widgets line\n", file, line, header, from
                failed = 1
            }
            next
        }
        header = rest; sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
        if (from == "") {
            if (!(file in unplaced)) {
                unplaced[file] = 1
                printf "%s: its folder has no row in the layer table of scripts/check-layers.sh\n", file
                failed = 1
            }
            next
        }
        to = folderOf(header)
        if (to == "" || to == from || (("table" SUBSEP from SUBSEP to) in reached))
            next
        printf "%s:%s: #include \"%s\": %s may not include %s\n", file, line, header, from, to
        failed = 1
    }
    END {
        checkLinks()
        exit failed
    }
  ' >&2
status=$?
if [ "$status" -ne 0 ]; then
  echo "check-layers: the includes or link lines above break the layers; see the tables in scripts/check-layers.sh" >&2
  exit 1
fi
echo "check-layers: every include of src/ points down the layers, and the link lines agree"
