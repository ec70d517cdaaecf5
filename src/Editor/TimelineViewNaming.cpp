// The editor window's naming rules: the window title (the session's display
// title), the sanitiser of a requested project name, the first free
// numbered name, and the timeline panel's height.
#include <algorithm>
#include <system_error>

#include "Editor/TimelineView.h"
#include "Timeline/SessionTitle.h"

namespace {

// Free-standing naming and sizing rules that touch no view state. The sanitiser tests horizontal
// space twice, while filtering the draft and while trimming its ends, and its result can serve as
// the base that suggestedName numbers.
bool isHorizontalSpace(char32_t code)
{
    return code == U'\t' || QChar::category(code) == QChar::Separator_Space;
}

} // namespace

QString TimelineView::displayTitle(const QString& folderName, const QLocale& locale)
{
    return sessionDisplayTitle(folderName, locale);
}

QString TimelineView::sanitizeFolderName(const QString& draft)
{
    // Whole code points are tested, not UTF-16 units, so a letter stored as a surrogate pair is
    // kept.
    QList<char32_t> kept;
    for (const char32_t code : draft.toUcs4()) {
        if (QChar::isLetter(code) || QChar::isMark(code) || QChar::isNumber(code) || isHorizontalSpace(code))
            kept.append(code);
    }
    // Only the ends are trimmed; inner spaces stay. A draft of nothing but spaces or punctuation
    // gives an empty string, which callers must handle.
    qsizetype start = 0;
    qsizetype end = kept.size();
    while (start < end && isHorizontalSpace(kept[start]))
        ++start;
    while (end > start && isHorizontalSpace(kept[end - 1]))
        --end;
    return QString::fromUcs4(kept.constData() + start, end - start);
}

QString TimelineView::suggestedName(const QString& base, const std::filesystem::path& parent)
{
    for (int n = 2;; ++n) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(n);
        std::error_code error;
        const auto status = std::filesystem::symlink_status(parent / candidate.toStdString(), error);
        if (status.type() == std::filesystem::file_type::not_found)
            return candidate;
    }
}

double TimelineView::timelinePanelHeight(int trackCount, int expandedLaneCount, double zoomLevel)
{
    const int n = std::max(trackCount, 0);
    // Two tracks with one expanded lane at zoom 1 give 96 + 1 + 33 + 30 = 160; any zoom above 1
    // gives 174.
    return 48.0 * n + std::max(n - 1, 0) + 33.0 * std::max(expandedLaneCount, 0) + (zoomLevel > 1 ? 44.0 : 30.0);
}
