#include "common/commandline.h"
#include "common/startup.h"
#include "core/windowprobe.h"
#include "win32/mainwindow.h"
#include "win32/registrystore.h"
#include "win32/singleinstance.h"
#include "win32/windowtitle_win.h"
#include "win32/wintext.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <iostream>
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

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    const CommandLine commandLine = readCommandLine(commandLineArguments());
    if (const std::optional<int> status = answerCommandLine(commandLine, std::cout, std::cerr)) {
        // Started from Explorer, the program has no console to show the text in: a box shows it.
        if (!commandLine.answer.empty())
            MessageBoxW(nullptr, toWide(commandLine.answer).c_str(), L"Quillcast",
                        MB_OK | MB_ICONINFORMATION);
        return *status;
    }

    // One Quillcast per session: a later start hands over to the one that runs, and ends.
    SingleInstance sessionInstance;
    if (const std::optional<int> status =
            handOverToRunningQuillcast(commandLine, sessionInstance, std::cerr))
        return *status;

    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    const std::unique_ptr<MediaCenterProbe> probe = createMediaCenterProbe();
    MainWindow mainWindow(instance, showCommand);
    const auto systemOutputs = [&mainWindow](Controller &) {
        std::vector<std::unique_ptr<Output>> outputs;
        outputs.push_back(std::make_unique<WindowTitleOutput>(mainWindow.handle()));
        return outputs;
    };
    const auto runEventLoop = [&mainWindow] {
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (!mainWindow.takeDialogMessage(message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        return int(message.wParam);
    };
    return runSession(commandLine, mainWindow,
                      {.probe = *probe,
                       .settings = std::make_unique<RegistryStore>(),
                       .systemOutputs = systemOutputs,
                       .runEventLoop = runEventLoop},
                      std::cerr);
}
