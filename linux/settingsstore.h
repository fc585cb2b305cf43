#pragma once

#include "common/settingsstore.h"

#include <QSettings>
#include <QString>

// The settings in a file of Qt's: ~/.config/quillcast.conf for the user.
class QSettingsStore final : public SettingsStore
{
public:
    static QSettingsStore currentUser();

    QSettingsStore(QString location, QSettings::Format format)
        : m_location(std::move(location)), m_format(format)
    {}

    std::optional<std::string> readString(std::string_view name) const override;
    bool
    writeStrings(const std::vector<std::pair<std::string, std::string>> &values) const override;

    const QString &location() const { return m_location; }

private:
    QString m_location;
    QSettings::Format m_format;
};
