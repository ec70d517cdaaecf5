// A FileManager for tests: records each file it was asked to show.
#pragma once

#include <QStringList>

#include "Platform/System/FileManager.h"

class FakeFileManager final : public FileManager {
public:
    void showItem(const QString& filePath) override { m_shown << filePath; }
    const QStringList& shown() const { return m_shown; }

private:
    QStringList m_shown;
};
