#include "common/commandline.h"

#include <string_view>

namespace {

constexpr std::string_view kNowPlayingFile = "--now-playing-file=";
constexpr std::string_view kNowPlayingFormat = "--now-playing-format=";
constexpr std::string_view kCoverFile = "--cover-file=";

constexpr std::string_view kOptions = "Options: hide, --now-playing-file=PATH, "
                                      "--now-playing-format=TEMPLATE, --cover-file=PATH";

std::string optionFault(std::string_view fault)
{
    return "quillcast: " + std::string(fault) + "\n" + std::string(kOptions);
}

// The path after an option's "=", which must not be empty.
bool readPath(std::string_view argument, std::string_view option, std::optional<std::string> &path,
              std::string &fault)
{
    if (argument.size() == option.size()) {
        fault = optionFault(std::string(option) + " needs a path after the equals sign");
        return false;
    }
    path = std::string(argument.substr(option.size()));
    return true;
}

} // namespace

CommandLine readCommandLine(const std::vector<std::string> &arguments)
{
    CommandLine commandLine;
    for (const std::string &argument : arguments) {
        if (argument == "hide") {
            commandLine.hidden = true;
        } else if (!argument.starts_with("--")) {
            continue;
        } else if (argument.starts_with(kNowPlayingFile)) {
            if (!readPath(argument, kNowPlayingFile, commandLine.nowPlayingFile, commandLine.fault))
                return commandLine;
        } else if (argument.starts_with(kCoverFile)) {
            if (!readPath(argument, kCoverFile, commandLine.coverFile, commandLine.fault))
                return commandLine;
        } else if (argument.starts_with(kNowPlayingFormat)) {
            auto format =
                NowPlayingFormat::read(std::string_view(argument).substr(kNowPlayingFormat.size()));
            if (auto *fault = std::get_if<std::string>(&format)) {
                commandLine.fault =
                    "quillcast: --now-playing-format: " + *fault +
                    "\nPlaceholders: " + std::string(NowPlayingFormat::kPlaceholders);
                return commandLine;
            }
            commandLine.nowPlayingFormat = std::get<NowPlayingFormat>(std::move(format));
        } else {
            commandLine.fault = optionFault("unknown option " + argument);
            return commandLine;
        }
    }
    return commandLine;
}
