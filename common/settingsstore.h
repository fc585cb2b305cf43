#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Raised when a stored setting cannot be read or written as a string.
class SettingsStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The settings kept between runs, and what the boxes show when none is stored.
inline constexpr std::string_view kHostSetting = "Host";
inline constexpr std::string_view kPortSetting = "Port";
inline constexpr const char *kDefaultHost = "localhost";
inline constexpr const char *kDefaultPort = "80";

// Where host, port and the outputs' settings are kept between runs, per user, as plain UTF-8
// strings: the registry on Windows, a file elsewhere. The store holds nothing itself; every call
// goes to the backing store and back.
class SettingsStore
{
public:
    virtual ~SettingsStore() = default;

    // The stored string; none when the store or the value is missing. A value that is there but
    // is not a string raises SettingsStoreError.
    virtual std::optional<std::string> readString(std::string_view name) const = 0;

    // Writes the values in order. A store that cannot be opened for writing is left alone, and
    // false tells so; a write that fails raises SettingsStoreError, and nothing after it is
    // written.
    virtual bool
    writeStrings(const std::vector<std::pair<std::string, std::string>> &values) const = 0;
};
