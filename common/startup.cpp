/*
 * Carries a start from its parsed command line to the end of the event loop. The first two
 * functions return an exit status when the start ends there and none when it goes on, so a caller
 * tries them in turn before runSession.
 */
#include "common/startup.h"

#include "common/controller.h"
#include "common/outputs.h"
#include "common/programwindow.h"

#include <ostream>

std::optional<int> answerCommandLine(const CommandLine &commandLine, std::ostream &out,
                                     std::ostream &errors)
{
    // Warnings are written first and do not end the start; a fault comes before an answer, so with
    // both the fault decides the status.
    for (const std::string &warning : commandLine.warnings)
        errors << warning << '\n';
    if (!commandLine.fault.empty()) {
        errors << commandLine.fault << std::endl;
        return kCommandLineFaultStatus;
    }
    if (!commandLine.answer.empty()) {
        out << commandLine.answer << std::endl;
        return 0;
    }
    return std::nullopt;
}

std::optional<int> handOverToRunningQuillcast(const CommandLine &commandLine,
                                              SessionInstance &instance, std::ostream &errors)
{
    if (!instance.anotherRuns())
        return std::nullopt;
    const SecondStart answer = secondStart(commandLine);
    // A reason from ask() means that the request was not taken, which ends this start with status
    // 1; it does not go on as a second session.
    if (const std::optional<std::string> why = instance.ask(answer.ask)) {
        errors << secondStartUnanswered(*why) << std::endl;
        return 1;
    }
    errors << answer.line << std::endl;
    return answer.status;
}

int runSession(const CommandLine &commandLine, ProgramWindow &window, SessionParts parts,
               std::ostream &diagnostics)
{
    // A local, so it lives through the event loop and is destroyed before the caller gets the
    // status. `parts.settings` is moved into it and is empty from here on.
    Controller controller(window, parts.probe, std::move(parts.settings), diagnostics,
                          parts.limits);
    for (std::unique_ptr<Output> &output : parts.systemOutputs(controller))
        controller.addOutput(std::move(output));
    controller.addOutput(std::make_unique<TrayIconOutput>(window));
    addCommandLineOutputs(controller, commandLine);
    // "hide" keeps the window from showing at the start; the icon shows all the same.
    window.followTrayIconSetting();
    if (!commandLine.hidden)
        window.showAtStart();
    // Independent of `hidden`: the settings window opens even when the main window stays out of
    // sight.
    if (commandLine.openSettings)
        window.showSettings();
    return parts.runEventLoop();
}
