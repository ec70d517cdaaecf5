// Collects what the process logs through Qt while it lives, as
// "<category>: <message>" lines, from any thread; the handler it replaced is
// put back when it goes. One at a time.
#pragma once

#include <mutex>

#include <QStringList>
#include <QtGlobal>

class LogCapture {
public:
    LogCapture()
    {
        std::lock_guard lock(s_mutex);
        s_lines.clear();
        s_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(s_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        std::lock_guard lock(s_mutex);
        return s_lines;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        std::lock_guard lock(s_mutex);
        s_lines << QString::fromUtf8(context.category) + QStringLiteral(": ") + message;
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
};
