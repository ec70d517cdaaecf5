// Makes a folder refuse new entries for as long as the object lives, even
// for root (the immutable attribute); `frozen` is false where the attribute
// cannot be set, and a test that needs it skips.
#pragma once

#include <filesystem>
#include <utility>

#include <QProcess>
#include <QString>

struct FrozenFolder {
    explicit FrozenFolder(std::filesystem::path folder)
        : path(std::move(folder))
    {
        frozen = QProcess::execute("chattr", { "+i", QString::fromStdString(path.string()) }) == 0;
    }
    ~FrozenFolder()
    {
        if (frozen)
            QProcess::execute("chattr", { "-i", QString::fromStdString(path.string()) });
    }
    FrozenFolder(const FrozenFolder&) = delete;
    FrozenFolder& operator=(const FrozenFolder&) = delete;

    std::filesystem::path path;
    bool frozen = false;
};
