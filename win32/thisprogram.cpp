#include "win32/thisprogram.h"

#include <windows.h>

std::wstring thisProgramPath()
{
    // A path longer than the buffer comes back cut to it: the buffer grows until it holds all.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}
