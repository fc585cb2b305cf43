#pragma once

#include "common/settings.h"

#include <string>
#include <vector>

// What the command line asks for. Arguments that do not start with "--" are ignored, but for
// "hide", since launchers pass words of their own; so are options we do not know, with a
// warning. A known option given a bad value is a fault: the program does not start.
struct CommandLine
{
    // "hide", exactly so, anywhere among the arguments: the window is never shown.
    bool hidden = false;
    // --settings: the settings window opens at the start.
    bool openSettings = false;
    // --print: the now-playing text also goes to standard output.
    bool print = false;
    // The outputs' settings that options gave, by their stored names (an option that turns its
    // output on gives its switch as "true"). They win over the stored ones for this run, and
    // are never stored.
    SettingValues settings;
    // For --help and --version, the first of them given: the text for standard output, in place
    // of starting. Empty when the program starts.
    std::string answer;
    // Lines for standard error, one per unknown option; the program starts all the same.
    std::vector<std::string> warnings;
    // Why the program cannot start with these arguments, for standard error: the fault, and
    // what would be accepted. Empty when there is none. Reading stops at the first fault.
    std::string fault;

    bool operator==(const CommandLine &) const = default;
};

// The program's exit status for a command line with a fault.
inline constexpr int kCommandLineFaultStatus = 2;

// The arguments in UTF-8, without the program's own name.
CommandLine readCommandLine(const std::vector<std::string> &arguments);

// What --help prints: the synopsis, each option on a line of its own, and where the manual is.
std::string usageText();
// What --version prints: the product and its version.
std::string versionText();
// Every option, as --help names them, in its order: for the manual page's test.
std::vector<std::string> optionNames();
