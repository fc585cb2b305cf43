#include "linux/settingsstore.h"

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
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    // A value without data is empty text, whatever its type.
    if (!value.isValid() ||
        (value.typeId() == QMetaType::QByteArray && value.toByteArray().isEmpty()))
        return QString();
    throw registryError("Invalid registry data type: \"%1\"", name);
}

void SettingsStore::writeStrings(std::initializer_list<std::pair<QString, QString>> values) const
{
#ifndef Q_OS_WIN
    // Saving replaces the file through a new one beside it, so a folder that takes no new
    // file cannot be saved to, even when the file itself is writable.
    const QString folder = QFileInfo(m_location).absolutePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable())
        return;
    // The host may carry a password: a new settings file is its owner's alone. Later saves
    // replace the file atomically and keep these permissions.
    if (!QFileInfo::exists(m_location)) {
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
    // A format error only says that the old file had lines that were not settings.
    if (settings.status() == QSettings::AccessError)
        throw registryError("Failed to set data for value \"%1\"", values.begin()->first);
}
