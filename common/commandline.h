#pragma once

#include "common/discordactivity.h"
#include "common/nowplayingformat.h"
#include "common/overlayaddress.h"

#include <optional>
#include <string>
#include <vector>

// What the command line asks for. Arguments that do not start with "--" are ignored, but for
// "hide", since launchers pass words of their own; so are options we do not know, with a
// warning. A known option given a bad value is a fault: the program does not start.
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
    // --print: the now-playing text also goes to standard output.
    bool print = false;
    // --overlay[=ADDRESS:PORT]: a web server for the browser sources of streaming programs.
    std::optional<OverlayAddress> overlay;
    // --discord=APPLICATION_ID: what plays is shown on Discord, as that application's activity.
    std::optional<std::string> discordApplicationId;
    // --discord-status=name|artist|title: what follows "Listening to" for every item; none for
    // the artists of a song, the title of a film or an episode.
    std::optional<DiscordStatus> discordStatus;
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
