#include "common/commandline.h"

#include <algorithm>
#include <string_view>
#include <variant>

namespace {

constexpr struct
{
    std::string_view option;
    std::string_view description;
} kOptions[] = {
    {"hide", "start with the window hidden; the title is written all the same"},
    {"--now-playing-file=PATH", "also write the now-playing text to PATH, in UTF-8"},
    {"--now-playing-format=TEMPLATE",
     "the now-playing file's text, with {text} {artist} {title} {album}"},
    {"--cover-file=PATH", "keep the picture of what plays at PATH"},
    {"--print", "write each new now-playing text as a line on standard output"},
    {"--overlay[=ADDRESS:PORT]", "serve a page for OBS's browser source at 127.0.0.1:4771"},
    {"--discord=APPLICATION_ID", "show what plays on Discord, as that application's activity"},
    {"--discord-status=FIELD",
     "what follows \"Listening to\" on Discord: name, artist (songs) or title (films)"},
    {"--help", "show this help and exit"},
    {"--version", "show the version and exit"},
};

std::string knownOptions()
{
    std::string known;
    for (const auto &option : kOptions)
        known.append(known.empty() ? "" : ", ").append(option.option);
    return known;
}

std::string optionFault(std::string_view fault)
{
    return "quillcast: " + std::string(fault) + "\nOptions: " + knownOptions();
}

// "--name=value" as its name and its value; "--name" has no value.
struct Option
{
    std::string_view name;
    std::optional<std::string_view> value;
};

Option splitOption(std::string_view argument)
{
    const size_t equals = argument.find('=');
    if (equals == std::string_view::npos)
        return {argument, std::nullopt};
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

} // namespace

CommandLine readCommandLine(const std::vector<std::string> &arguments)
{
    CommandLine commandLine;
    for (const std::string &argument : arguments) {
        if (argument == "hide") {
            commandLine.hidden = true;
            continue;
        }
        if (!argument.starts_with("--"))
            continue;
        const auto [name, value] = splitOption(argument);
        if (name == "--now-playing-file" || name == "--cover-file") {
            if (!value || value->empty()) {
                commandLine.fault = optionFault(argument + " needs a path after the equals sign");
                return commandLine;
            }
            (name == "--cover-file" ? commandLine.coverFile : commandLine.nowPlayingFile) =
                std::string(*value);
        } else if (name == "--now-playing-format") {
            if (!value) {
                commandLine.fault =
                    optionFault(argument + " needs a template after the equals sign");
                return commandLine;
            }
            auto format = NowPlayingFormat::read(*value);
            if (auto *fault = std::get_if<std::string>(&format)) {
                commandLine.fault =
                    "quillcast: --now-playing-format: " + *fault +
                    "\nPlaceholders: " + std::string(NowPlayingFormat::kPlaceholders);
                return commandLine;
            }
            commandLine.nowPlayingFormat = std::get<NowPlayingFormat>(std::move(format));
        } else if (name == "--overlay") {
            commandLine.overlay = value ? readOverlayAddress(*value) : OverlayAddress();
            if (!commandLine.overlay) {
                commandLine.fault = "quillcast: " + argument +
                                    ": not an address and port such as 127.0.0.1:4771 or "
                                    "[::1]:4771";
                return commandLine;
            }
        } else if (name == "--discord") {
            if (!value || value->empty() ||
                value->find_first_not_of("0123456789") != std::string_view::npos) {
                commandLine.fault = optionFault(
                    argument + ": the application id is the digits that Discord's developer "
                               "portal shows as the Application ID");
                return commandLine;
            }
            commandLine.discordApplicationId = std::string(*value);
        } else if (name == "--discord-status") {
            commandLine.discordStatus = value ? readDiscordStatus(*value) : std::nullopt;
            if (!commandLine.discordStatus) {
                commandLine.fault = optionFault(
                    argument + ": Discord shows the application's name, the artist or the title "
                               "after \"Listening to\": --discord-status=name, artist or title");
                return commandLine;
            }
        } else if (name == "--print" || name == "--help" || name == "--version") {
            if (value) {
                commandLine.fault =
                    optionFault(argument + ": " + std::string(name) + " takes no value");
                return commandLine;
            }
            if (name == "--print")
                commandLine.print = true;
            else if (commandLine.answer.empty())
                commandLine.answer = name == "--help" ? usageText() : versionText();
        } else {
            commandLine.warnings.push_back("quillcast: unknown option " + argument +
                                           " (known: " + knownOptions() + ")");
        }
    }
    return commandLine;
}

std::string usageText()
{
    std::string usage = "Usage: quillcast [hide] [--now-playing-file=PATH] "
                        "[--now-playing-format=TEMPLATE] [--cover-file=PATH] [--print]\n"
                        "       [--overlay[=ADDRESS:PORT]] [--discord=APPLICATION_ID]\n"
                        "       [--discord-status=FIELD]\n";
    size_t width = 0;
    for (const auto &option : kOptions)
        width = std::max(width, option.option.size());
    for (const auto &option : kOptions) {
        usage.append("  ").append(option.option);
        usage.append(width - option.option.size() + 2, ' ').append(option.description) += '\n';
    }
    return usage + "The manual: man quillcast (data/quillcast.1 in the source tree)";
}

std::string versionText()
{
    return "Quillcast " QUILLCAST_VERSION;
}
