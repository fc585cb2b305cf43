#include "app/commandline.h"

#include <string_view>

CommandLine readCommandLine(const std::vector<std::string> &arguments)
{
    static constexpr std::string_view kNowPlayingFile = "--now-playing-file=";

    CommandLine commandLine;
    for (const std::string &argument : arguments) {
        if (argument == "hide")
            commandLine.hidden = true;
        else if (argument.starts_with(kNowPlayingFile) && argument.size() > kNowPlayingFile.size())
            commandLine.nowPlayingFile = argument.substr(kNowPlayingFile.size());
    }
    return commandLine;
}
