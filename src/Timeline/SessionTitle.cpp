#include <QDateTime>
#include <QRegularExpression>

#include "Timeline/SessionTitle.h"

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

} // namespace

QString sessionDisplayTitle(const QString& folderName, const QLocale& locale)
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
