#include "win32/singleinstance.h"

#include "win32/mainwindow.h"

SingleInstance::SingleInstance()
    : m_mutex(CreateMutexW(nullptr, FALSE, L"Local\\Quillcast")),
      m_anotherRuns(m_mutex && GetLastError() == ERROR_ALREADY_EXISTS)
{}

std::optional<std::string> SingleInstance::ask(SecondStart::Ask what)
{
    if (what == SecondStart::Ask::Nothing)
        return std::nullopt;
    // One that has just started makes its window a moment later.
    const ULONGLONG deadline = GetTickCount64() + 5000;
    HWND window = nullptr;
    while ((window = FindWindowW(MainWindow::kWindowClass, nullptr)) == nullptr) {
        if (GetTickCount64() > deadline)
            return "its window cannot be found";
        Sleep(50);
    }
    // This start is the user's doing: it may hand the foreground on.
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    AllowSetForegroundWindow(process);
    if (!PostMessageW(window, MainWindow::kShowRequest, what == SecondStart::Ask::ShowSettings, 0))
        return "its window takes no message (error " + std::to_string(GetLastError()) + ")";
    return std::nullopt;
}
