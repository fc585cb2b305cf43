#include "win32/registrystore.h"

#include <vector>

namespace {

SettingsStoreError registryError(const char *what, const char *name)
{
    return SettingsStoreError(std::string(what) + " \"" + name + "\"");
}

} // namespace

RegistryKey RegistryKey::openForReading(const char *path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        key = nullptr;
    return RegistryKey(key);
}

RegistryKey RegistryKey::openForWriting(const char *path)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        key = nullptr;
    return RegistryKey(key);
}

RegistryKey::~RegistryKey()
{
    if (m_key != nullptr)
        RegCloseKey(m_key);
}

RegistryKey::RegistryKey(RegistryKey &&other) noexcept : m_key(other.m_key)
{
    other.m_key = nullptr;
}

std::optional<std::string> RegistryKey::readString(const char *name) const
{
    if (m_key == nullptr)
        return std::nullopt;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    if (size == 0)
        return std::string();
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw registryError("Invalid registry data type:", name);
    std::vector<char> data(size);
    if (RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE *>(data.data()),
                         &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        throw registryError("Failed to get data for value", name);
    const std::string_view stored(data.data(), size);
    return std::string(stored.substr(0, stored.find('\0')));
}

void RegistryKey::writeString(const char *name, std::string_view text) const
{
    // The stored string carries its terminating zero, as every REG_SZ should.
    const std::string data(text);
    if (RegSetValueExA(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                       DWORD(data.size() + 1)) != ERROR_SUCCESS)
        throw registryError("Failed to set data for value", name);
}

std::optional<std::string> RegistryStore::readString(std::string_view name) const
{
    return RegistryKey::openForReading(kSettingsKey).readString(std::string(name).c_str());
}

bool RegistryStore::writeStrings(
    const std::vector<std::pair<std::string, std::string>> &values) const
{
    const RegistryKey key = RegistryKey::openForWriting(kSettingsKey);
    if (!key.isOpen())
        return false;
    for (const auto &[name, text] : values)
        key.writeString(name.c_str(), text);
    return true;
}
