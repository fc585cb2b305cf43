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

// A store that another keeps: what it holds can still be read once the program that was handed
// this one has ended.
class BorrowedSettings final : public SettingsStore
{
public:
    explicit BorrowedSettings(const MemorySettings &store) : m_store(store) {}

    std::optional<std::string> readString(std::string_view name) const override
    {
        return m_store.readString(name);
    }
    bool
    writeStrings(const std::vector<std::pair<std::string, std::string>> &written) const override
    {
        return m_store.writeStrings(written);
    }

private:
    const MemorySettings &m_store;
};
