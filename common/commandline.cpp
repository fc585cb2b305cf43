#include "common/commandline.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

// The options that are not settings: they act for this run alone.
enum class Flag
{
    Hide,
    Settings,
    Print,
    Help,
    Version,
};
constexpr struct
{
    std::string_view option;
    Flag flag;
    std::string_view description;
} kFlags[] = {
    {"hide", Flag::Hide, "start with the window hidden; the title is written all the same"},
    {"--settings", Flag::Settings, "open the settings window at the start"},
    {"--print", Flag::Print, "write each new now-playing text as a line on standard output"},
    {"--help", Flag::Help, "show this help and exit"},
    {"--version", Flag::Version, "show the version and exit"},
};
// Where the settings' options stand among the flags, in --help.
constexpr size_t kSettingsAfterFlags = 3;

std::string optionText(const Setting &setting)
{
    const std::string value = "=" + std::string(setting.valueName);
    return std::string(setting.option) + (setting.valueOptional ? "[" + value + "]" : value);
}

// Each option with its line of help, in the order --help gives them.
std::vector<std::pair<std::string, std::string_view>> optionLines()
{
    std::vector<std::pair<std::string, std::string_view>> lines;
    for (size_t i = 0; i < std::size(kFlags); ++i) {
        if (i == kSettingsAfterFlags) {
            for (const Setting &setting : settingsTable()) {
                if (!setting.option.empty())
                    lines.emplace_back(optionText(setting), setting.help);
            }
        }
        lines.emplace_back(std::string(kFlags[i].option), kFlags[i].description);
    }
    return lines;
}

std::string knownOptions()
{
    std::string known;
    for (const std::string &option : optionNames())
        known.append(known.empty() ? "" : ", ").append(option);
    return known;
}

std::string optionFault(std::string_view argument, std::string_view why,
                        std::string_view accepted = {})
{
    return "quillcast: " + std::string(argument) + ": " + std::string(why) + "\n" +
           (accepted.empty() ? "Options: " + knownOptions() : std::string(accepted));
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

const Setting *settingOfOption(std::string_view name)
{
    for (const Setting &setting : settingsTable()) {
        if (!setting.option.empty() && setting.option == name)
            return &setting;
    }
    return nullptr;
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
        if (const Setting *setting = settingOfOption(name)) {
            if (!value && !setting->valueOptional) {
                commandLine.fault =
                    optionFault(argument, "needs =" + std::string(setting->valueName));
                return commandLine;
            }
            std::string text(value.value_or(setting->defaultValue));
            if (setting->choices == kOnOffChoices && (text == "on" || text == "off"))
                text = text == "on" ? "true" : "false";
            if (const std::optional<std::string> why = setting->check(text)) {
                commandLine.fault = setting->hintAfterFault
                                        ? optionFault(argument, *why, setting->hint)
                                        : optionFault(argument, *why);
                return commandLine;
            }
            commandLine.settings.insert_or_assign(std::string(setting->name), text);
            if (setting->turnsOn)
                commandLine.settings.insert_or_assign(std::string(setting->group), "true");
            continue;
        }
        const auto *flag =
            std::find_if(std::begin(kFlags), std::end(kFlags),
                         [given = name](const auto &flag) { return flag.option == given; });
        if (flag == std::end(kFlags)) {
            commandLine.warnings.push_back("quillcast: unknown option " + argument +
                                           " (known: " + knownOptions() + ")");
            continue;
        }
        if (value) {
            commandLine.fault = optionFault(argument, std::string(name) + " takes no value");
            return commandLine;
        }
        switch (flag->flag) {
        case Flag::Hide:
            break;
        case Flag::Settings:
            commandLine.openSettings = true;
            break;
        case Flag::Print:
            commandLine.print = true;
            break;
        case Flag::Help:
        case Flag::Version:
            if (commandLine.answer.empty())
                commandLine.answer = flag->flag == Flag::Help ? usageText() : versionText();
            break;
        }
    }
    return commandLine;
}

std::vector<std::string> optionNames()
{
    std::vector<std::string> names;
    for (const auto &[option, description] : optionLines())
        names.push_back(option);
    return names;
}

std::string usageText()
{
    // The synopsis names every option, in lines of at most 100 characters.
    std::string usage = "Usage: quillcast";
    size_t lineStart = 0;
    for (const std::string &option : optionNames()) {
        if (option == "--help" || option == "--version")
            continue;
        if (usage.size() - lineStart + option.size() + 3 > 100) {
            usage += "\n      ";
            lineStart = usage.size() - 6;
        }
        usage.append(" [").append(option).append("]");
    }
    usage += '\n';
    const auto lines = optionLines();
    size_t width = 0;
    for (const auto &[option, description] : lines)
        width = std::max(width, option.size());
    for (const auto &[option, description] : lines) {
        usage.append("  ").append(option);
        usage.append(width - option.size() + 2, ' ').append(description) += '\n';
    }
    return usage + "Settings are kept between runs; an option wins over its setting for that run.\n"
                   "The manual: man quillcast (data/quillcast.1 in the source tree)";
}

std::string versionText()
{
    return "Quillcast " QUILLCAST_VERSION;
}
