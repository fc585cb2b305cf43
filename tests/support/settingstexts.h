#pragma once

#include "linux/settingsstore.h"

#include <QString>

#include <initializer_list>
#include <utility>

// The store's strings as the Qt tests hold them.
inline QString readText(const SettingsStore &store, const QString &name, const QString &fallback)
{
    const std::optional<std::string> text = store.readString(name.toStdString());
    return text ? QString::fromStdString(*text) : fallback;
}

inline void writeTexts(const SettingsStore &store,
                       std::initializer_list<std::pair<QString, QString>> values)
{
    // Each store call takes at most the two settings.
    const auto utf8 = [](const QString &text) { return text.toStdString(); };
    const auto *first = values.begin();
    if (values.size() == 1) {
        store.writeStrings({{utf8(first->first), utf8(first->second)}});
        return;
    }
    const auto *second = first + 1;
    store.writeStrings(
        {{utf8(first->first), utf8(first->second)}, {utf8(second->first), utf8(second->second)}});
}
