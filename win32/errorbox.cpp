#include "win32/errorbox.h"

#include "win32/thisprogram.h"
#include "win32/wintext.h"

#include <windows.h>

namespace {

std::wstring executableFileName()
{
    const std::wstring path = thisProgramPath();
    return path.substr(path.find_last_of(L"\\/") + 1);
}

} // namespace

void showErrorBox(std::string_view message)
{
    // Task-modal: every window of ours waits for the answer, hidden or not; topmost, so that
    // our own topmost window cannot cover it.
    if (MessageBoxW(nullptr, toWide(message).c_str(), executableFileName().c_str(),
                    MB_OKCANCEL | MB_ICONERROR | MB_TASKMODAL | MB_TOPMOST) == IDCANCEL)
        PostQuitMessage(0);
}
