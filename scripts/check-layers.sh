#!/usr/bin/env bash
# Fails when a file of src/ includes a header of a folder above its own or
# beside it, a Qt Widgets header below the folders where widgets start, or a
# system library's header (XCB, PulseAudio, FFmpeg, EGL/GL, V4L2, OpenCV,
# PocketSphinx) outside Platform/. Runs before the build in CI, beside the format check. Tests,
# benchmarks, tools and fuzz targets may include anything: only src/ is read.
set -uo pipefail
cd "$(dirname "$0")/.."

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
# The headers of Qt Widgets: its class headers (QWidget, QLabel...).
widget_headers=$(ls -d /usr/include/*/qt6/QtWidgets /usr/include/qt6/QtWidgets 2>/dev/null | head -n 1)
[ -n "$widget_headers" ] && widget_headers=$(ls "$widget_headers" | grep '^Q' | tr '\n' ' ')

find src -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z \
  | xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' /dev/null \
  | awk -v layers="$layers" -v widgetRoots="$widget_roots" -v widgetHeaders="$widget_headers" '
    # The folder of a path: the longest folder of the table it lies in.
    function folderOf(path,    best, f) {
        best = ""
        for (f in below)
            if ((path == f || index(path, f "/") == 1) && length(f) > length(best))
                best = f
        return best
    }
    # Marks every folder `f` reaches through the table as below `top`.
    function reach(top, f,    n, i, deps) {
        n = split(uses[f], deps, " ")
        for (i = 1; i <= n; i++) {
            if ((top SUBSEP deps[i]) in allowed)
                continue
            allowed[top, deps[i]] = 1
            reach(top, deps[i])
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
            uses[name] = deps
        }
        for (f in below)
            reach(f, f)
        n = split(widgetRoots, roots, " ")
        for (f in below)
            for (i = 1; i <= n; i++)
                if (f == roots[i] || ((f SUBSEP roots[i]) in allowed))
                    widgets[f] = 1
        n = split(widgetHeaders, names, " ")
        for (i = 1; i <= n; i++)
            widgetHeader[names[i]] = 1
        failed = 0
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
                && header ~ /^(xcb\/|pulse\/|libav|libsw|EGL\/|GL\/|linux\/videodev2\.h$|libv4l2\.h$|opencv2\/|pocketsphinx\.h$|sphinxbase\/)/) {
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
        if (to == "" || to == from || ((from SUBSEP to) in allowed))
            next
        printf "%s:%s: #include \"%s\": %s may not include %s\n", file, line, header, from, to
        failed = 1
    }
    END { exit failed }
  ' >&2
status=$?
if [ "$status" -ne 0 ]; then
  echo "check-layers: the includes above break the layers; see the tables in scripts/check-layers.sh" >&2
  exit 1
fi
echo "check-layers: every include of src/ points down the layers"
