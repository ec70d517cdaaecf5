/*
 * Maps an inspector tab to its display title and its symbol name through two switches that hold no
 * state. The views returned point at string literals, so they stay valid for the whole run. The
 * titles are not the raw values, which are lower case in the header's table.
 */
#include "Inspector/InspectorTab.h"

std::string_view title(InspectorTab tab)
{
    switch (tab) {
    case InspectorTab::screen:
        return "Screen";
    case InspectorTab::camera:
        return "Camera";
    case InspectorTab::audio:
        return "Audio";
    case InspectorTab::cursor:
        return "Cursor";
    case InspectorTab::keystrokes:
        return "Keystrokes";
    case InspectorTab::subtitles:
        return "Subtitles";
    case InspectorTab::zoom:
        return "Zoom";
    case InspectorTab::draw:
        return "Draw";
    case InspectorTab::speed:
        return "Speed";
    }
    // Reached only by a value that is none of the nine cases; the caller then gets an empty view.
    return {};
}

std::string_view systemImage(InspectorTab tab)
{
    switch (tab) {
    case InspectorTab::screen:
        return "display";
    case InspectorTab::camera:
        return "camera";
    case InspectorTab::audio:
        return "speaker.wave.2";
    case InspectorTab::cursor:
        return "cursorarrow";
    case InspectorTab::keystrokes:
        return "keyboard";
    case InspectorTab::subtitles:
        return "captions.bubble";
    case InspectorTab::zoom:
        return "plus.magnifyingglass";
    case InspectorTab::draw:
        return "pencil.and.outline";
    case InspectorTab::speed:
        return "gauge.with.dots.needle.67percent";
    }
    return {};
}
