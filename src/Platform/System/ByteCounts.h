// Byte counts as a person reads them, in the one unit system the app uses
// everywhere (1,000-based, as file sizes are shown): "1.1 MB". "Zero KB" for none.
#pragma once

#include <QString>

QString fileByteCount(qint64 bytes);
