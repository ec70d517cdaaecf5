// A small tmpfs mounted over a folder for as long as the object lives, for
// tests of what the program does when the disk is full. Every full-disk test
// makes its disk here, so how such a disk is made changes in one place.
//
// The disk is filled at once so that `freeBytes` are left (folders and empty
// files can still be made), and fill() takes what is left at any later
// moment: a disk that fills up while something writes to it. A full disk
// takes what fits of a write, to the end of the file's last page.
// Mounting needs root; `mounted` says whether it worked, and a test without
// it skips.
#pragma once

#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "Platform/Media/MovieFragments.h"

struct SmallDisk {
    SmallDisk(const QString& path, const char* name, const char* size, qint64 freeBytes)
        : path(path)
    {
        QDir().mkpath(path);
        mounted = QProcess::execute("mount", { "-t", "tmpfs", "-o", QStringLiteral("size=") + size, name, path }) == 0;
        if (!mounted)
            return;
        const qint64 filled = fillFile(QStringLiteral("filler"));
        QFile(QDir(path).filePath(QStringLiteral("filler"))).resize(filled - freeBytes);
    }
    ~SmallDisk()
    {
        if (mounted)
            QProcess::execute("umount", { "-l", path });
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Takes every byte still free, in a second filler file, at once: all but
    // the last pages in one allocation, so that writers beside it get no
    // page in between.
    void fill() const
    {
        struct statvfs disk { };
        // Only the small disk this made: never the one beneath it.
        if (!mounted || ::statvfs(QFile::encodeName(path).constData(), &disk) != 0
            || qint64(disk.f_blocks) * qint64(disk.f_frsize) > kLargestDisk)
            return;
        const QByteArray late = QFile::encodeName(QDir(path).filePath(QStringLiteral("filler-late")));
        const qint64 most = qint64(disk.f_bavail) * qint64(disk.f_frsize) - 16 * 4096;
        if (const int fd = ::open(late.constData(), O_WRONLY | O_CREAT, 0600); fd >= 0) {
            if (most > 0)
                ::fallocate(fd, 0, 0, most);
            ::close(fd);
        }
        fillFile(QStringLiteral("filler-late"), QIODevice::Append);
    }

    // A stem of the recording in `folder` whose next fragment would be cut in
    // its header ("moof") by a disk full now, or none: the stem ends after a
    // whole fragment, in a page with less room left than such a header takes.
    // A recording's stems are written in fragments.
    static std::optional<QString> stemWhoseNextHeaderWouldBeCut(const QString& folder)
    {
        constexpr qint64 kPage = 4096;
        constexpr qint64 kSmallestHeader = 110;
        for (const QString& stem : kStems) {
            const QString file = QDir(folder).filePath(stem);
            const qint64 size = QFileInfo(file).size();
            const auto whole = MovieFragments::wholeFragmentsEnd(file.toStdString());
            if (whole && *whole > 0 && qint64(*whole) == size && size % kPage != 0
                && kPage - size % kPage < kSmallestHeader)
                return stem;
        }
        return std::nullopt;
    }

    // The whole fragments of each stem of the recording in `folder`, byte for
    // byte, as they are on the disk now.
    static std::map<QString, QByteArray> wholeFragments(const QString& folder)
    {
        std::map<QString, QByteArray> whole;
        for (const QString& stem : kStems) {
            QFile file(QDir(folder).filePath(stem));
            if (const auto end = MovieFragments::wholeFragmentsEnd(file.fileName().toStdString());
                end && *end > 0 && file.open(QIODevice::ReadOnly))
                whole[stem] = file.read(qint64(*end));
        }
        return whole;
    }
    // The stems of `before` that no longer start with the whole fragments
    // they had then (gone, or written over).
    static QStringList lostFragments(const QString& folder, const std::map<QString, QByteArray>& before)
    {
        QStringList lost;
        for (const auto& [stem, bytes] : before) {
            QFile file(QDir(folder).filePath(stem));
            if (!file.open(QIODevice::ReadOnly) || file.read(bytes.size()) != bytes)
                lost << QStringLiteral("%1 (%2 bytes)").arg(stem).arg(bytes.size());
        }
        return lost;
    }

    // The files the fillers are written to, which a test leaves out when it
    // looks at what the program left on the disk.
    static bool isFiller(const QString& name) { return name.startsWith(QStringLiteral("filler")); }

    QString path;
    bool mounted = false;

private:
    static constexpr qint64 kLargestDisk = 64 << 20;
    inline static const QStringList kStems { QStringLiteral("screen.mov"), QStringLiteral("system_audio.m4a"),
        QStringLiteral("mic.m4a"), QStringLiteral("camera.mov") };

    // Writes pages into `name` until the disk takes no more; its length.
    qint64 fillFile(const QString& name, QIODevice::OpenMode mode = QIODevice::WriteOnly) const
    {
        QFile filler(QDir(path).filePath(name));
        if (!filler.open(mode | QIODevice::WriteOnly))
            return 0;
        const QByteArray page(4096, '\0');
        while (filler.write(page) == page.size() && filler.flush()) { }
        filler.close();
        return filler.size();
    }
};
