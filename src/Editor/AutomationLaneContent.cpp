/*
 * Picks a lane's title by its variant index, so the title table must keep the order of the
 * variant's cases.
 */
#include "Editor/AutomationLaneContent.h"

std::optional<QString> automationLaneTitle(const AutomationLaneContent& lane)
{
    static const char* const titles[]
        = { "Zoom", "Speed", "Position", "Volume", "Annotations", "Subtitles", "Keystrokes" };
    if (std::holds_alternative<NoAutomationLane>(lane))
        return std::nullopt;
    return QString::fromLatin1(titles[lane.index()]);
}
