// The process that holds a session folder's lock, read from the kernel's
// lock list (/proc/locks) without taking the lock: a test that waits for
// another process to become a session's writer must not race it for the
// lock.
#pragma once

#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QFile>
#include <QString>
#include <QStringList>

// The process that holds the lock of `folder`, as the kernel lists it, or 0.
inline qint64 lockHolder(const std::filesystem::path& folder)
{
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0)
        return 0;
    const QString file = QStringLiteral("%1:%2:%3")
                             .arg(major(info.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(minor(info.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(info.st_ino);
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF"; a waiter's line has "->" after the number.
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() > 5 && fields[1] == QLatin1String("FLOCK") && fields[5] == file)
            return fields[4].toLongLong();
    }
    return 0;
}
