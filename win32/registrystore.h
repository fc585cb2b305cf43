#pragma once

#include "common/settingsstore.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

// Where host and port are kept between runs, relative to HKEY_CURRENT_USER.
inline constexpr const char *kSettingsKey = "Software\\quillcast";

// One key of the current user's registry, open for as long as the object lives. A key that
// could not be opened is still an object: it reads as holding no values. Texts go through the
// 8-bit calls, so they are in the process's code page, which the manifest makes UTF-8.
class RegistryKey
{
public:
    // Opens an existing key for reading; a missing key is not created.
    static RegistryKey openForReading(const char *path);
    // Opens the key for reading and writing, creating it when it is missing.
    static RegistryKey openForWriting(const char *path);

    ~RegistryKey();
    RegistryKey(RegistryKey &&other) noexcept;
    RegistryKey &operator=(RegistryKey &&) = delete;
    RegistryKey(const RegistryKey &) = delete;
    RegistryKey &operator=(const RegistryKey &) = delete;

    bool isOpen() const { return m_key != nullptr; }

    // The string held by the value; none when the key is not open or has no such value. A
    // REG_SZ or REG_EXPAND_SZ is taken verbatim, up to its first zero character (references
    // to the environment are not expanded), and a value without data is empty whatever its
    // type. Any other value raises SettingsStoreError.
    std::optional<std::string> readString(const char *name) const;

    // Writes a REG_SZ value; raises SettingsStoreError when that fails.
    void writeString(const char *name, std::string_view text) const;

private:
    explicit RegistryKey(HKEY key) : m_key(key) {}

    HKEY m_key;
};

// The settings in the current user's registry, under kSettingsKey. Each call opens the key and
// closes it again before it returns: no key stays open between calls.
class RegistryStore final : public SettingsStore
{
public:
    std::optional<std::string> readString(std::string_view name) const override;
    bool
    writeStrings(const std::vector<std::pair<std::string, std::string>> &values) const override;
};
