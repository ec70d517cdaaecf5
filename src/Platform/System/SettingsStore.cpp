/*
 * Reads and writes go to one QSettings object, each under the same mutex. The typed readers go
 * through value() and tell a missing key from a stored one by the QVariant being invalid. Changes
 * are synced under the lock and announced after it is released.
 */
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include "Platform/System/SettingsStore.h"

SettingsStore& SettingsStore::standard()
{
    // Allocated once and not deleted, so it stays usable while static objects are destroyed at
    // exit.
    static SettingsStore* store = [] {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        return new SettingsStore(QDir(dir).filePath(QStringLiteral("Norvella/Norvella.conf")));
    }();
    return *store;
}

SettingsStore::SettingsStore(const QString& filePath, QObject* parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

SettingsStore::~SettingsStore() = default;

QVariant SettingsStore::value(const QString& key, const QVariant& fallback) const
{
    std::lock_guard lock(m_mutex);
    return m_settings->value(key, fallback);
}

bool SettingsStore::boolValue(const QString& key, bool fallback) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    // INI files keep booleans as the text "true"/"false".
    if (v.typeId() == QMetaType::QString)
        return v.toString() == QLatin1String("true") || v.toString() == QLatin1String("1");
    // Reached when the value still has its own type, such as a bool set earlier in this run.
    return v.toBool();
}

QString SettingsStore::stringValue(const QString& key, const QString& fallback) const
{
    const QVariant v = value(key);
    return v.isValid() ? v.toString() : fallback;
}

bool SettingsStore::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_settings->contains(key);
}

void SettingsStore::setValue(const QString& key, const QVariant& value)
{
    {
        std::lock_guard lock(m_mutex);
        m_settings->setValue(key, value);
        m_settings->sync();
    }
    // Emitted with the mutex released: it is not recursive, so a directly connected slot that
    // reads the store would deadlock otherwise.
    emit changed(key);
}

void SettingsStore::remove(const QString& key)
{
    {
        std::lock_guard lock(m_mutex);
        m_settings->remove(key);
        m_settings->sync();
    }
    emit changed(key);
}

QString SettingsStore::filePath() const
{
    std::lock_guard lock(m_mutex);
    return m_settings->fileName();
}
