#pragma once

#include "common/settingsstore.h"

#include <map>
#include <string>

// Settings in memory; a value named in `unreadable` raises as a value of the wrong type does.
class MemorySettings final : public SettingsStore
{
public:
    std::optional<std::string> readString(std::string_view name) const override
    {
        if (name == unreadable)
            throw SettingsStoreError("Invalid registry data type: \"" + std::string(name) + "\"");
        const auto found = values.find(std::string(name));
        if (found == values.end())
            return std::nullopt;
        return found->second;
    }
    bool
    writeStrings(const std::vector<std::pair<std::string, std::string>> &written) const override
    {
        if (!writable)
            return false;
        for (const auto &[name, text] : written)
            values[name] = text;
        return true;
    }

    mutable std::map<std::string, std::string> values;
    std::string unreadable;
    bool writable = true;
};
