// Collects what the process logs through Qt while it lives, from any thread:
// each message's type, category and text, for a test to pick by category and
// type. The handler it replaced is put back when it goes. One at a time.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture {
public:
    struct Message {
        QtMsgType type;
        QString category;
        QString text;
    };

    LogCapture()
    {
        std::lock_guard lock(s_mutex);
        s_messages.clear();
        s_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    // Lets the debug messages of `category` through as well while it lives.
    explicit LogCapture(const QString& debugCategory)
        : LogCapture()
    {
        QLoggingCategory::setFilterRules(debugCategory + QStringLiteral(".debug=true"));
        m_filterRulesSet = true;
    }
    ~LogCapture()
    {
        qInstallMessageHandler(s_previous);
        if (m_filterRulesSet)
            QLoggingCategory::setFilterRules(QString());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Message> messages() const
    {
        std::lock_guard lock(s_mutex);
        return s_messages;
    }

    // The messages of `category` (any when empty) and of `type` (any when
    // none), oldest first.
    std::vector<Message> messages(const QString& category, std::optional<QtMsgType> type = {}) const
    {
        std::vector<Message> picked;
        for (Message& message : messages())
            if ((category.isEmpty() || message.category == category) && (!type || message.type == *type))
                picked.push_back(std::move(message));
        return picked;
    }

    // The texts of those messages.
    QStringList texts(const QString& category = {}, std::optional<QtMsgType> type = {}) const
    {
        QStringList picked;
        for (const Message& message : messages(category, type))
            picked << message.text;
        return picked;
    }

    // The same as std::strings, which test failures print readably.
    std::vector<std::string> textStrings(const QString& category = {}, std::optional<QtMsgType> type = {}) const
    {
        std::vector<std::string> picked;
        for (const QString& text : texts(category, type))
            picked.push_back(text.toStdString());
        return picked;
    }

    // Everything as "<category>: <message>" lines.
    QStringList lines() const
    {
        QStringList all;
        for (const Message& message : messages())
            all << message.category + QStringLiteral(": ") + message.text;
        return all;
    }

    // How many texts of `category` (any when empty) hold `fragment`.
    int count(const QString& fragment, const QString& category = {}) const
    {
        return static_cast<int>(texts(category).filter(fragment).size());
    }
    int count(const std::string& fragment, const QString& category = {}) const
    {
        return count(QString::fromStdString(fragment), category);
    }
    int count(const char* fragment, const QString& category = {}) const
    {
        return count(QString::fromUtf8(fragment), category);
    }
    bool contains(const QString& fragment) const { return count(fragment) > 0; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        std::lock_guard lock(s_mutex);
        s_messages.push_back({ type, QString::fromUtf8(context.category), text });
    }
    bool m_filterRulesSet = false;
    static inline QtMessageHandler s_previous = nullptr;
    static inline std::mutex s_mutex;
    static inline std::vector<Message> s_messages;
};
