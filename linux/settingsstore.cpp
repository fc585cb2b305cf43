#include "linux/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

SettingsStoreError storeError(const char *format, std::string_view name)
{
    return SettingsStoreError(QString::fromLatin1(format).arg(fromUtf8(name)).toStdString());
}

} // namespace

QSettingsStore QSettingsStore::currentUser()
{
    const QSettings native(QSettings::NativeFormat, QSettings::UserScope, "quillcast");
    return {native.fileName(), QSettings::NativeFormat};
}

std::optional<std::string> QSettingsStore::readString(std::string_view name) const
{
    const QSettings settings(m_location, m_format);
    if (settings.status() != QSettings::NoError || !settings.contains(fromUtf8(name)))
        return std::nullopt;
    const QVariant value = settings.value(fromUtf8(name));
    if (value.typeId() == QMetaType::QString)
        return value.toString().toStdString();
    // A value without data is empty text, whatever its type.
    if (!value.isValid() ||
        (value.typeId() == QMetaType::QByteArray && value.toByteArray().isEmpty()))
        return std::string();
    throw storeError("Invalid settings file data type: \"%1\"", name);
}

bool QSettingsStore::writeStrings(
    const std::vector<std::pair<std::string, std::string>> &values) const
{
    // Saving replaces the file through a new one beside it, so a folder that takes no new
    // file cannot be saved to, even when the file itself is writable.
    const QString folder = QFileInfo(m_location).absolutePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable())
        return false;
    // The host may carry a password: a new settings file is its owner's alone. Later saves
    // replace the file atomically and keep these permissions.
    if (!QFileInfo::exists(m_location)) {
        QFile(m_location)
            .open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QSettings settings(m_location, m_format);
    if (!settings.isWritable())
        return false;
    for (const auto &[name, value] : values)
        settings.setValue(fromUtf8(name), fromUtf8(value));
    settings.sync();
    // A format error only says that the old file had lines that were not settings.
    if (settings.status() == QSettings::AccessError)
        throw storeError("Failed to set data for value \"%1\"", values.begin()->first);
    return true;
}
