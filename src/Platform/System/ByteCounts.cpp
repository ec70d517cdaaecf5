/*
 * Formats byte counts by the default locale, with zero worded specially.
 */
#include <QLocale>

#include "Platform/System/ByteCounts.h"

QString fileByteCount(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}
