// The registry store against the registry itself, in a key of the tests' own.
#include "win32/registrystore.h"

#include <doctest.h>

#include <string>

namespace {

// The path is relative to HKEY_CURRENT_USER. The wide-character helpers below spell it out again
// as a literal, so both spellings have to change together.
constexpr const char *kTestKey = "Software\\quillcast-tests";

// The key is gone before and after each case.
struct MissingKey
{
    // The result is ignored, since having no key to delete is the state wanted. This call also
    // clears what a run that was cut short left behind.
    MissingKey() { RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey); }
    // Runs too when a failed REQUIRE leaves the case by an exception. Each case declares its
    // MissingKey before its RegistryKey objects, so this deletion comes after they are destroyed.
    ~MissingKey() { RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey); }
};

// Stores a value as another program would, through the UTF-16 calls.
void storeValue(const wchar_t *name, DWORD type, const void *data, DWORD size)
{
    HKEY key = nullptr;
    // Opens the key if it is already there, so several calls within one case put their values side
    // by side.
    REQUIRE(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\quillcast-tests", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS);
    // The size is in bytes and the data goes in as given, with no terminator added. That is what
    // lets a case store an unterminated string or no data at all.
    REQUIRE(RegSetValueExW(key, name, 0, type, static_cast<const BYTE *>(data), size) ==
            ERROR_SUCCESS);
    RegCloseKey(key);
}

void storeString(const wchar_t *name, DWORD type, const std::wstring &text)
{
    // The added one is for the terminating zero: "localhost" has 9 characters and is stored as (9
    // + 1) * 2 = 20 bytes.
    storeValue(name, type, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
}

struct StoredValue
{
    DWORD type = REG_NONE;
    std::wstring data;
};

StoredValue storedValue(const wchar_t *name)
{
    StoredValue value;
    wchar_t data[256];
    DWORD size = sizeof data;
    // Any type is accepted, so that the caller can check which one was stored, and %NAME% stays
    // unexpanded. A value of more than 512 bytes does not fit the buffer and fails the case here.
    REQUIRE(RegGetValueW(HKEY_CURRENT_USER, L"Software\\quillcast-tests", name,
                         RRF_RT_ANY | RRF_NOEXPAND, &value.type, data, &size) == ERROR_SUCCESS);
    // The size comes back in bytes and includes the terminator, so "8080" gives 10 / 2 = 5
    // characters. Expected strings therefore need an explicit length to hold their final zero.
    value.data.assign(data, size / sizeof(wchar_t));
    return value;
}

std::string errorMessage(const RegistryKey &key, const char *name)
{
    try {
        key.readString(name);
    } catch (const SettingsStoreError &error) {
        return error.what();
    }
    // Matches none of the expected messages, so a read that succeeds fails the comparison.
    return "no error";
}

} // namespace

TEST_CASE("A missing key opens for reading as no key, holds no values, and stays missing")
{
    const MissingKey missing;
    const RegistryKey key = RegistryKey::openForReading(kTestKey);
    CHECK_FALSE(key.isOpen());
    CHECK_FALSE(key.readString("Host").has_value());
    HKEY created = nullptr;
    // Asks the registry directly, so the answer does not depend on what RegistryKey says of
    // itself.
    CHECK(RegOpenKeyExA(HKEY_CURRENT_USER, kTestKey, 0, KEY_READ, &created) ==
          ERROR_FILE_NOT_FOUND);
}

TEST_CASE("A missing value reads as none, beside a value that is there")
{
    const MissingKey missing;
    storeString(L"Host", REG_SZ, L"mediabox");
    const RegistryKey key = RegistryKey::openForReading(kTestKey);
    REQUIRE(key.isOpen());
    CHECK(key.readString("Host") == "mediabox");
    CHECK_FALSE(key.readString("Port").has_value());
}

TEST_CASE("String values read verbatim, in UTF-8")
{
    struct Case
    {
        const char *what;
        DWORD type;
        std::wstring stored;
        std::string read;
    };
    // The UTF-8 literal is split before the "e" because a hex escape takes in every hex digit that
    // follows, and "e" is one.
    const Case cases[] = {
        {"a plain string", REG_SZ, L"localhost", "localhost"},
        {"an empty string", REG_SZ, L"", ""},
        {"blanks kept", REG_SZ, L" mediabox ", " mediabox "},
        {"credentials before the host", REG_SZ, L"user:secret@mediabox", "user:secret@mediabox"},
        {"letters beyond ASCII", REG_SZ, L"Z\u00f6e's \u97f3\u697d",
         "Z\xc3\xb6"
         "e's \xe9\x9f\xb3\xe6\xa5\xbd"},
        {"an expandable string, not expanded", REG_EXPAND_SZ, L"%COMPUTERNAME%", "%COMPUTERNAME%"},
    };
    for (const Case &c : cases) {
        CAPTURE(c.what);
        // Inside the loop, so that no row can read the value of the row before.
        const MissingKey missing;
        storeString(L"Host", c.type, c.stored);
        CHECK(RegistryKey::openForReading(kTestKey).readString("Host") == c.read);
    }
}

TEST_CASE("A string ends at its first zero character, and may lack a final one")
{
    const MissingKey missing;
    const wchar_t twoStrings[] = L"first\0second";
    // The array's size counts both strings and the final zero: 13 characters, 26 bytes. The second
    // string is really in the registry.
    storeValue(L"Host", REG_SZ, twoStrings, sizeof twoStrings);
    const wchar_t unterminated[] = {L'8', L'0'};
    storeValue(L"Port", REG_SZ, unterminated, sizeof unterminated);
    const RegistryKey key = RegistryKey::openForReading(kTestKey);
    CHECK(key.readString("Host") == "first");
    CHECK(key.readString("Port") == "80");
}

TEST_CASE("A value without data is empty text, whatever its type")
{
    for (const DWORD type : {DWORD(REG_DWORD), DWORD(REG_BINARY), DWORD(REG_NONE), DWORD(REG_SZ)}) {
        CAPTURE(type);
        const MissingKey missing;
        storeValue(L"Port", type, nullptr, 0);
        // A value read as missing would fail here, since an empty optional does not equal an empty
        // string.
        CHECK(RegistryKey::openForReading(kTestKey).readString("Port") == "");
    }
}

TEST_CASE("A value with data that is no string is an error that names the value")
{
    const MissingKey missing;
    const DWORD number = 8080;
    storeValue(L"Port", REG_DWORD, &number, sizeof number);
    // These bytes would read as text, but the type decides.
    storeValue(L"Host", REG_BINARY, "mediabox", 8);
    const RegistryKey key = RegistryKey::openForReading(kTestKey);
    CHECK(errorMessage(key, "Port") == "Invalid registry data type: \"Port\"");
    CHECK(errorMessage(key, "Host") == "Invalid registry data type: \"Host\"");
}

TEST_CASE("Opening for writing creates the key, and strings are written as REG_SZ")
{
    const MissingKey missing;
    {
        const RegistryKey key = RegistryKey::openForWriting(kTestKey);
        REQUIRE(key.isOpen());
        key.writeString("Host", "Z\xc3\xb6"
                                "e@mediabox");
        key.writeString("Port", "");
    }
    const StoredValue host = storedValue(L"Host");
    CHECK(host.type == REG_SZ);
    // Twelve characters and the terminating zero.
    CHECK(host.data == std::wstring(L"Z\u00f6e@mediabox\0", 13));
    const StoredValue port = storedValue(L"Port");
    CHECK(port.type == REG_SZ);
    CHECK(port.data == std::wstring(L"\0", 1));
}

TEST_CASE("Writing replaces a value of another type, and what is written reads back")
{
    const MissingKey missing;
    const DWORD number = 8080;
    storeValue(L"Port", REG_DWORD, &number, sizeof number);
    // The temporary key is gone at the end of this statement, before the value is read back.
    RegistryKey::openForWriting(kTestKey).writeString("Port", "8080");
    CHECK(storedValue(L"Port").type == REG_SZ);
    CHECK(RegistryKey::openForReading(kTestKey).readString("Port") == "8080");
}

TEST_CASE("A write that fails is an error that names the value")
{
    const MissingKey missing;
    storeString(L"Host", REG_SZ, L"mediabox");
    // A key opened for reading takes no writes.
    const RegistryKey key = RegistryKey::openForReading(kTestKey);
    REQUIRE(key.isOpen());
    try {
        key.writeString("Host", "elsewhere");
        // Throws an exception of doctest's own, which the handler below does not catch.
        FAIL("the write went through");
    } catch (const SettingsStoreError &error) {
        CHECK(std::string(error.what()) == "Failed to set data for value \"Host\"");
    }
    CHECK(storedValue(L"Host").data == std::wstring(L"mediabox\0", 9));
}
