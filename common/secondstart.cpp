/*
 * Chooses, from the command line alone, what the running Quillcast is asked to do and how this
 * start ends. The checks go from strongest to weakest: options that act only at a start fail with
 * status 1, then the settings window wins over "hide", and "hide" over showing the window.
 */
#include "common/secondstart.h"

SecondStart secondStart(const CommandLine &commandLine)
{
    if (commandLine.print || !commandLine.settings.empty()) {
        std::string options = commandLine.print ? "--print" : "";
        int count = commandLine.print ? 1 : 0;
        // Walking the table gives the options in its order, and rows without an option are not
        // named. With --print and --overlay the line reads "--print, --overlay act"; with one of
        // them, "acts".
        for (const Setting &setting : settingsTable()) {
            if (!setting.option.empty() && commandLine.settings.contains(setting.name)) {
                options.append(options.empty() ? "" : ", ").append(setting.option);
                ++count;
            }
        }
        return {SecondStart::Ask::Nothing,
                "quillcast: Quillcast already runs, and " + options +
                    (count > 1 ? " act" : " acts") +
                    " only when it starts: quit it first (Quit in its menu), or set the outputs "
                    "in its settings window",
                1};
    }
    if (commandLine.openSettings) {
        return {SecondStart::Ask::ShowSettings,
                "quillcast: Quillcast already runs; its settings window is shown", 0};
    }
    if (commandLine.hidden)
        return {SecondStart::Ask::Nothing, "quillcast: Quillcast already runs", 0};
    return {SecondStart::Ask::ShowWindow, "quillcast: Quillcast already runs; its window is shown",
            0};
}

std::string secondStartUnanswered(const std::string &why)
{
    return "quillcast: Quillcast already runs, but it does not answer: " + why;
}
