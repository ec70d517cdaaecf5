// Helpers of the asset tests: messages of the "Export" log category caught
// while a test runs.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <QLoggingCategory>
#include <QString>

class ExportLogCapture {
public:
    ExportLogCapture() { s_previous = qInstallMessageHandler(&ExportLogCapture::handle); }
    ~ExportLogCapture()
    {
        qInstallMessageHandler(s_previous);
        std::lock_guard lock(s_mutex);
        s_lines.clear();
    }
    static std::vector<std::string> lines()
    {
        std::lock_guard lock(s_mutex);
        return s_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (QByteArray(context.category) == "digital.zarne.norvella.Export" && type == QtCriticalMsg) {
            std::lock_guard lock(s_mutex);
            s_lines.push_back(message.toStdString());
        }
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline std::mutex s_mutex;
    static inline std::vector<std::string> s_lines;
};
