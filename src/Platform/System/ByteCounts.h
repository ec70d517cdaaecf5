// Byte counts as a person reads them: the binary style (1,024-based, for
// storage) and the file style (1,000-based, for file sizes). "Zero KB" for none.
#pragma once

#include <QString>

QString binaryByteCount(qint64 bytes);
QString fileByteCount(qint64 bytes);
