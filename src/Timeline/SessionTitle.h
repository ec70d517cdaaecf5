// The title a session is shown and shared under, made from its folder's name:
// "Recording Dec 15, 2026 10:15 AM" for a folder named by the recorder's
// date-and-time pattern, the folder's own name otherwise.
#pragma once

#include <QLocale>
#include <QString>

QString sessionDisplayTitle(const QString& folderName, const QLocale& locale);
