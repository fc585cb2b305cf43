#pragma once

#include "common/nowplayingformat.h"

#include <optional>
#include <string>
#include <vector>

// What the command line asks for. Arguments that do not start with "--" are ignored, but for
// "hide"; those that do must be one of the options.
struct CommandLine
{
    // "hide", exactly so, anywhere among the arguments: the window is never shown.
    bool hidden = false;
    // --now-playing-file=PATH: the now-playing text is also written to PATH (UTF-8).
    std::optional<std::string> nowPlayingFile;
    // --now-playing-format=TEMPLATE: what the now-playing file holds.
    NowPlayingFormat nowPlayingFormat;
    // --cover-file=PATH: the picture of what plays is kept at PATH (UTF-8).
    std::optional<std::string> coverFile;
    // Why the program cannot start with these arguments, for standard error: the fault, and
    // what would be accepted. Empty when there is none.
    std::string fault;

    bool operator==(const CommandLine &) const = default;
};

// The program's exit status for a command line with a fault.
inline constexpr int kCommandLineFaultStatus = 2;

// The arguments in UTF-8, without the program's own name.
CommandLine readCommandLine(const std::vector<std::string> &arguments);
