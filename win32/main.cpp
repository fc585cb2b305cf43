#include "common/commandline.h"
#include "common/outputs.h"
#include "common/secondstart.h"
#include "core/windowprobe.h"
#include "win32/mainwindow.h"
#include "win32/windowtitle_win.h"
#include "win32/wintext.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

// The arguments as Windows splits them (blanks separate, double quotes group), in UTF-8,
// without the program's own name.
std::vector<std::string> commandLineArguments()
{
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> arguments(
        CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    std::vector<std::string> utf8;
    for (int i = 1; arguments && i < count; ++i)
        utf8.push_back(toUtf8(arguments.get()[i]));
    return utf8;
}

struct HandleCloser
{
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// Asks the Quillcast that runs, through its window; why it could not be asked, if it could not.
std::optional<std::string> askRunningQuillcast(SecondStart::Ask what)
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

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    const CommandLine commandLine = readCommandLine(commandLineArguments());
    for (const std::string &warning : commandLine.warnings)
        std::fprintf(stderr, "%s\n", warning.c_str());
    if (!commandLine.fault.empty()) {
        std::fprintf(stderr, "%s\n", commandLine.fault.c_str());
        return kCommandLineFaultStatus;
    }
    if (!commandLine.answer.empty()) {
        // Started from Explorer, the program has no console to show the text in: a box shows it.
        std::printf("%s\n", commandLine.answer.c_str());
        std::fflush(stdout);
        MessageBoxW(nullptr, toWide(commandLine.answer).c_str(), L"Quillcast",
                    MB_OK | MB_ICONINFORMATION);
        return 0;
    }

    // One Quillcast per session: the mutex goes with the process however it ends.
    const std::unique_ptr<void, HandleCloser> instanceMutex(
        CreateMutexW(nullptr, FALSE, L"Local\\Quillcast"));
    if (instanceMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        const SecondStart answer = secondStart(commandLine);
        if (const std::optional<std::string> why = askRunningQuillcast(answer.ask)) {
            std::fprintf(stderr, "%s\n", secondStartUnanswered(*why).c_str());
            return 1;
        }
        std::fprintf(stderr, "%s\n", answer.line.c_str());
        return answer.status;
    }

    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    const std::unique_ptr<MediaCenterProbe> probe = createMediaCenterProbe();
    MainWindow mainWindow(instance, *probe);
    // Where what plays is shown, each from what stands before the first poll: nothing plays.
    Controller &controller = mainWindow.controller();
    controller.addOutput(std::make_unique<WindowTitleOutput>(mainWindow.handle()));
    controller.addOutput(std::make_unique<TrayIconOutput>(mainWindow));
    addCommandLineOutputs(controller, commandLine);
    // "hide" keeps the window from showing at the start; the icon shows all the same.
    mainWindow.followTrayIconSetting();
    if (!commandLine.hidden)
        ShowWindow(mainWindow.handle(), showCommand);
    if (commandLine.openSettings)
        mainWindow.showSettings();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!mainWindow.takeDialogMessage(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return int(message.wParam);
}
