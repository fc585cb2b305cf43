#include "common/nowplayingfile.h"

#include <windows.h>

namespace {

std::wstring wideOf(std::string_view utf8)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), size);
    return wide;
}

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

} // namespace

std::optional<std::string> replaceFileContents(const std::string &path, std::string_view contents)
{
    const std::wstring target = wideOf(path);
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
    if (!error && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
        error = lastError();
    if (error)
        DeleteFileW(temporary.c_str());
    return error;
}

std::optional<std::string> removeFile(const std::string &path)
{
    if (!DeleteFileW(wideOf(path).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return lastError();
    return std::nullopt;
}
