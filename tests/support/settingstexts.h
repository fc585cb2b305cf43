#pragma once

#include "linux/settingsstore.h"

#include <QString>

#include <initializer_list>
#include <utility>
#include <vector>

// The store's strings as the Qt tests hold them.
inline QString readText(const SettingsStore &store, const QString &name, const QString &fallback)
{
    const std::optional<std::string> text = store.readString(name.toStdString());
    return text ? QString::fromStdString(*text) : fallback;
}

inline bool writeTexts(const SettingsStore &store,
                       std::initializer_list<std::pair<QString, QString>> values)
{
    std::vector<std::pair<std::string, std::string>> utf8;
    for (const auto &[name, text] : values)
        utf8.emplace_back(name.toStdString(), text.toStdString());
    return store.writeStrings(utf8);
}
