#include "common/nowplayingfile.h"

#include "win32/wintext.h"

#include <windows.h>

namespace {

// Why the last call failed, as the system words it; taken at once, before another call.
std::string lastError()
{
    const DWORD error = GetLastError();
    char *message = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char *>(&message), 0, nullptr);
    std::string text = length ? std::string(message, length) : "error " + std::to_string(error);
    LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text;
}

// Most programs open a file to read it without letting it be replaced meanwhile, as a stream
// overlay does every moment with the now-playing file: the replace fails until such a reader
// closes the file, which it does within moments. So it is tried again for a little while, short
// enough for the window's thread. GetLastError tells why the last try failed.
bool replaceWithRetries(const std::wstring &from, const std::wstring &to)
{
    constexpr int kTries = 10;
    constexpr DWORD kPauseMs = 5;
    for (int tried = 1;; ++tried) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
            return true;
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || tried == kTries)
            return false;
        Sleep(kPauseMs);
    }
}

} // namespace

std::optional<std::string> replaceFileContents(const std::string &path, std::string_view contents)
{
    const std::wstring target = toWide(path);
    // Named after the process, so that two programs writing files in one folder never share one.
    const std::wstring temporary = target + L".tmp-" + std::to_wstring(GetCurrentProcessId());

    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return lastError();
    std::optional<std::string> error;
    while (!contents.empty() && !error) {
        DWORD written = 0;
        if (WriteFile(file, contents.data(), DWORD(contents.size()), &written, nullptr))
            contents.remove_prefix(written);
        else
            error = lastError();
    }
    if (!CloseHandle(file) && !error)
        error = lastError();
    if (!error && !replaceWithRetries(temporary, target))
        error = lastError();
    if (error)
        DeleteFileW(temporary.c_str());
    return error;
}

std::optional<std::string> removeFile(const std::string &path)
{
    if (!DeleteFileW(toWide(path).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return lastError();
    return std::nullopt;
}
