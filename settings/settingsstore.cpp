#include "settings/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

ERegistryException registryError(const char *format, const QString &name)
{
    return ERegistryException(QString::fromLatin1(format).arg(name).toStdString());
}

} // namespace

SettingsStore SettingsStore::currentUser()
{
    const QSettings native(QSettings::NativeFormat, QSettings::UserScope, "quillcast");
    return {native.fileName(), QSettings::NativeFormat};
}

QString SettingsStore::readString(const QString &name, const QString &fallback) const
{
    const QSettings settings(m_location, m_format);
    if (settings.status() != QSettings::NoError || !settings.contains(name))
        return fallback;
    const QVariant value = settings.value(name);
    if (value.typeId() != QMetaType::QString)
        throw registryError("Invalid registry data type: \"%1\"", name);
    return value.toString();
}

void SettingsStore::writeStrings(std::initializer_list<std::pair<QString, QString>> values) const
{
#ifndef Q_OS_WIN
    // The host may carry a password: a new settings file is its owner's alone. Later saves
    // replace the file atomically and keep these permissions.
    if (!QFileInfo::exists(m_location)) {
        QDir().mkpath(QFileInfo(m_location).absolutePath());
        QFile(m_location)
            .open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
#endif
    QSettings settings(m_location, m_format);
    if (!settings.isWritable())
        return;
    for (const auto &[name, value] : values)
        settings.setValue(name, value);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw registryError("Failed to set data for value \"%1\"", values.begin()->first);
}
