// The user defaults: small settings kept between runs ("hasCompletedOnboarding",
// "appearancePreference", "cursorPackId", the last-used stylings as JSON text...).
// Backed by QSettings in an INI file under the XDG config folder. Thread-safe
// (QSettings is reentrant and this class serialises access to one instance).
#pragma once

#include <memory>
#include <mutex>

#include <QObject>
#include <QString>
#include <QVariant>

class QSettings;

class SettingsStore : public QObject {
    Q_OBJECT
public:
    // The store of this user: $XDG_CONFIG_HOME/Norvella/Norvella.conf.
    static SettingsStore& standard();

    // A store in its own file (tests, tools).
    explicit SettingsStore(const QString& filePath, QObject* parent = nullptr);
    ~SettingsStore() override;

    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    bool boolValue(const QString& key, bool fallback = false) const;
    QString stringValue(const QString& key, const QString& fallback = {}) const;
    bool contains(const QString& key) const;

    // Stores and writes through to disk. Emits changed(key) on the caller's thread.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    QString filePath() const;

signals:
    void changed(const QString& key);

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings; // guarded by m_mutex
};
