#pragma once

#include <optional>
#include <string>
#include <vector>

// What the command line asks for. Every other argument is ignored.
struct CommandLine
{
    // "hide", exactly so, anywhere among the arguments: the window is never shown.
    bool hidden = false;
    // --now-playing-file=PATH: the now-playing text is also written to PATH (UTF-8).
    std::optional<std::string> nowPlayingFile;

    bool operator==(const CommandLine &) const = default;
};

// The arguments in UTF-8, without the program's own name.
CommandLine readCommandLine(const std::vector<std::string> &arguments);
