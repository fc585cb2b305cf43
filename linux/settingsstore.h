#pragma once

#include <QSettings>
#include <QString>

#include <stdexcept>
#include <utility>

// Raised when a stored setting cannot be read or written as a string.
class ERegistryException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Where host and port are kept between runs: per user, as plain strings. The store holds
// nothing itself; every call goes to the backing store and back.
class SettingsStore
{
public:
    // HKEY_CURRENT_USER\Software\quillcast on Windows, ~/.config/quillcast.conf elsewhere.
    static SettingsStore currentUser();

    SettingsStore(QString location, QSettings::Format format)
        : m_location(std::move(location)), m_format(format)
    {}

    // The stored string; `fallback` when the store or the value is missing. A value that is
    // there but is not a string raises ERegistryException.
    QString readString(const QString &name, const QString &fallback) const;

    // Writes the values in order. A store that cannot be opened for writing is left alone
    // silently; a write that fails raises ERegistryException.
    void writeStrings(std::initializer_list<std::pair<QString, QString>> values) const;

    const QString &location() const { return m_location; }

private:
    QString m_location;
    QSettings::Format m_format;
};
