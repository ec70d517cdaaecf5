// The editor window's naming rules: the window title made from the session
// folder's name, the sanitiser of a requested project name, the first free
// numbered name, and the timeline panel's height.
#include <algorithm>
#include <system_error>

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include "Editor/TimelineView.h"

namespace {

// Qt has no medium date style: the locale's long date without its weekday and
// with the month's short name ("Dec 15, 2026", "15. Dez. 2026").
QString mediumDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

bool isHorizontalSpace(char32_t code)
{
    return code == U'\t' || QChar::category(code) == QChar::Separator_Space;
}

} // namespace

QString TimelineView::displayTitle(const QString& folderName, const QLocale& locale)
{
    QString text = folderName;
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    text.replace(QLatin1Char('-'), QLatin1Char(':'));
    const QDateTime date = QDateTime::fromString(text, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (!date.isValid())
        return folderName;
    return QStringLiteral("Recording ") + locale.toString(date.date(), mediumDateFormat(locale)) + QLatin1Char(' ')
        + locale.toString(date.time(), QLocale::ShortFormat);
}

QString TimelineView::sanitizeFolderName(const QString& draft)
{
    QList<char32_t> kept;
    for (const char32_t code : draft.toUcs4()) {
        if (QChar::isLetter(code) || QChar::isMark(code) || QChar::isNumber(code) || isHorizontalSpace(code))
            kept.append(code);
    }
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
    return 48.0 * n + std::max(n - 1, 0) + 33.0 * std::max(expandedLaneCount, 0) + (zoomLevel > 1 ? 44.0 : 30.0);
}
