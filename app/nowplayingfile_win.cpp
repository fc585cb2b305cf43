#include "app/nowplayingfile.h"

#include <windows.h>

namespace {

std::error_code lastError()
{
    return {int(GetLastError()), std::system_category()};
}

} // namespace

std::error_code replaceFileContents(const std::filesystem::path &path, std::string_view contents)
{
    // Named after the process, so that two programs writing files in one folder never share one.
    std::filesystem::path temporary = path;
    temporary += L".tmp-" + std::to_wstring(GetCurrentProcessId());

    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return lastError();
    std::error_code error;
    while (!contents.empty() && !error) {
        DWORD written = 0;
        if (WriteFile(file, contents.data(), DWORD(contents.size()), &written, nullptr))
            contents.remove_prefix(written);
        else
            error = lastError();
    }
    if (!CloseHandle(file) && !error)
        error = lastError();
    if (!error && !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        error = lastError();
    if (error)
        DeleteFileW(temporary.c_str());
    return error;
}
