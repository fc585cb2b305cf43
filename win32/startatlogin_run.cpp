#include "common/startatlogin.h"

#include "win32/thisprogram.h"
#include "win32/wintext.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr const wchar_t *kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t *kValueName = L"Quillcast";

std::string failure(const char *what, LSTATUS status)
{
    return std::string(what) + " the value Quillcast of HKEY_CURRENT_USER\\" + toUtf8(kRunKey) +
           " (error " + std::to_string(status) + ")";
}

// The value Quillcast under the current user's Run key, "PATH\quillcast.exe" hide, as the
// installer writes it too.
class RunValue final : public StartAtLogin
{
public:
    std::optional<std::string> entry() const override
    {
        DWORD size = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName, RRF_RT_ANY | RRF_NOEXPAND, nullptr,
                         nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        size = DWORD(text.size() * sizeof(wchar_t));
        DWORD type = REG_NONE;
        if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName, RRF_RT_ANY | RRF_NOEXPAND, &type,
                         text.data(), &size) != ERROR_SUCCESS)
            return std::nullopt;
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            return "(a value that is not a string)";
        text.resize(size / sizeof(wchar_t));
        text.resize(text.find(L'\0') == std::wstring::npos ? text.size() : text.find(L'\0'));
        return toUtf8(text);
    }

    std::optional<std::string> add() override
    {
        const std::wstring program = thisProgramPath();
        if (program.empty())
            return "cannot tell where this program is (error " + std::to_string(GetLastError()) +
                   ")";
        const std::wstring command = L"\"" + program + L"\" hide";
        const LSTATUS status =
            RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, kValueName, REG_SZ, command.c_str(),
                            DWORD((command.size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS)
            return failure("cannot write", status);
        return std::nullopt;
    }

    std::optional<std::string> remove() override
    {
        const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kValueName);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            return failure("cannot remove", status);
        return std::nullopt;
    }
};

} // namespace

std::unique_ptr<StartAtLogin> systemStartAtLogin()
{
    return std::make_unique<RunValue>();
}
