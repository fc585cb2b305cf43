#pragma once

#include "common/commandline.h"

#include <string>

// What a start does when a Quillcast already runs in the user's session: the running one is
// asked to show a window, or nothing, and this one ends with a line for standard error.
struct SecondStart
{
    enum class Ask
    {
        Nothing,
        ShowWindow,   // its window, shown and brought to the front
        ShowSettings, // its settings window
    };
    Ask ask;
    std::string line;
    int status;

    bool operator==(const SecondStart &) const = default;
};

// Without options the running one's window is shown, with --settings its settings window. With
// "hide" alone nothing changes (an entry that starts Quillcast at login found it running). The
// outputs' options and --print act only at a start, on a program of their own: they are not
// passed on, and the start fails.
SecondStart secondStart(const CommandLine &commandLine);

// The line when the running one did not take what it was asked.
std::string secondStartUnanswered(const std::string &why);
