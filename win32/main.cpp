#include "common/commandline.h"
#include "common/outputs.h"
#include "core/windowprobe.h"
#include "win32/Unit1.h"
#include "win32/windowtitle_win.h"
#include "win32/wintext.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>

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

    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    const std::unique_ptr<MediaCenterProbe> probe = createMediaCenterProbe();
    TFormMain FormMain(instance, *probe);
    // Where what plays is shown, each from what stands before the first poll: nothing plays.
    Controller &controller = FormMain.controller();
    controller.addOutput(std::make_unique<WindowTitleOutput>(FormMain.handle()));
    addCommandLineOutputs(controller, commandLine);
    if (!commandLine.hidden)
        ShowWindow(FormMain.handle(), showCommand);
    if (commandLine.openSettings)
        FormMain.showSettings();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!FormMain.takeDialogMessage(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return int(message.wParam);
}
