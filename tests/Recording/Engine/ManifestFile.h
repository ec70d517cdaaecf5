// Reads a session folder's "session.json" as plain JSON, for checking what
// the recorder wrote key by key.
#pragma once

#include <string>

#include <QDir>
#include <QFile>
#include <QString>

#include "Model/JsonSupport.h"

inline Json readManifestFile(const std::string& folder)
{
    QFile file(QDir(QString::fromStdString(folder)).filePath(QStringLiteral("session.json")));
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    return Json::parse(file.readAll().toStdString(), nullptr, false);
}
