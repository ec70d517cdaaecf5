// Sound-server modules a test loads through `pactl`, and the default sink or
// source it sets: all taken back (the default first, then the modules in
// reverse order) when this is destroyed. Header only; needs the test sound
// server (scripts/with-test-services.sh) and `pactl`.
#pragma once

#include <string>
#include <vector>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "Support/Wait.h"

class PactlModules {
public:
    PactlModules() = default;
    ~PactlModules()
    {
        if (!m_previousDefault.isEmpty())
            QProcess::execute(QStringLiteral("pactl"), { "set-default-" + m_defaultKind, m_previousDefault });
        unloadAll();
    }

    // Unloads the modules now, in reverse order, as a device that goes away;
    // false when the server refused one.
    bool unloadAll()
    {
        bool unloaded = true;
        for (auto module = m_modules.rbegin(); module != m_modules.rend(); ++module)
            unloaded = QProcess::execute(QStringLiteral("pactl"), { QStringLiteral("unload-module"), *module }) == 0
                && unloaded;
        m_modules.clear();
        return unloaded;
    }
    PactlModules(const PactlModules&) = delete;
    PactlModules& operator=(const PactlModules&) = delete;

    // `pactl load-module <arguments>`; false when the server refused it.
    bool load(const QStringList& arguments)
    {
        QProcess load;
        load.start(QStringLiteral("pactl"), QStringList { QStringLiteral("load-module") } + arguments);
        if (!load.waitForFinished(kHangDeadlineMs) || load.exitCode() != 0)
            return false;
        m_modules.push_back(QString::fromUtf8(load.readAllStandardOutput()).trimmed());
        return true;
    }

    // Makes `name` the server's default `kind` ("sink" or "source") until
    // this is destroyed.
    bool makeDefault(const QString& kind, const std::string& name)
    {
        QProcess get;
        get.start(QStringLiteral("pactl"), { "get-default-" + kind });
        if (get.waitForFinished(kHangDeadlineMs) && get.exitCode() == 0) {
            m_previousDefault = QString::fromUtf8(get.readAllStandardOutput()).trimmed();
            m_defaultKind = kind;
        }
        return QProcess::execute(QStringLiteral("pactl"), { "set-default-" + kind, QString::fromStdString(name) }) == 0;
    }

private:
    std::vector<QString> m_modules;
    QString m_defaultKind;
    QString m_previousDefault;
};
