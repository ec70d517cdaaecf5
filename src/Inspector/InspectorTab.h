// The nine pages of the inspector, in the order of the icon sidebar. The raw
// value is the case name: exactly one of the nine strings gives its case
// (case-sensitive), any other gives none.
#pragma once

#include <array>
#include <string_view>

#include "Model/RawValueEnum.h"

enum class InspectorTab { screen, camera, audio, cursor, keystrokes, subtitles, zoom, draw, speed };

template <> struct RawValues<InspectorTab> {
    static constexpr std::array<std::pair<InspectorTab, std::string_view>, 9> table { {
        { InspectorTab::screen, "screen" },
        { InspectorTab::camera, "camera" },
        { InspectorTab::audio, "audio" },
        { InspectorTab::cursor, "cursor" },
        { InspectorTab::keystrokes, "keystrokes" },
        { InspectorTab::subtitles, "subtitles" },
        { InspectorTab::zoom, "zoom" },
        { InspectorTab::draw, "draw" },
        { InspectorTab::speed, "speed" },
    } };
};

// The tab's title: the sidebar button's help text and the panel's header.
std::string_view title(InspectorTab tab);
// The tab's system symbol name.
std::string_view systemImage(InspectorTab tab);
