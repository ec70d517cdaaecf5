// Shows a file in the desktop's file manager: a window of its folder with the
// file selected. The real one asks the file manager over the session bus
// (org.freedesktop.FileManager1.ShowItems); when nothing answers there (no
// file manager, no session bus) it opens the folder itself instead.
//
// Threads: main thread. showItem() returns at once; the outcome is not reported.
#pragma once

#include <functional>

#include <QString>
#include <QUrl>

class FileManager {
public:
    virtual ~FileManager() = default;
    // `filePath` is an absolute local path.
    virtual void showItem(const QString& filePath) = 0;
};

class FreedesktopFileManager final : public FileManager {
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

    // `openFolder` opens a folder's URL when no file manager answers; empty
    // uses the desktop's handler for the URL (xdg-open).
    explicit FreedesktopFileManager(std::function<void(const QUrl&)> openFolder = {});
    void showItem(const QString& filePath) override;

    static FreedesktopFileManager& system();

private:
    std::function<void(const QUrl&)> m_openFolder;
};
