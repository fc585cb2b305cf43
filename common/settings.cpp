#include "common/settings.h"

#include "common/discordactivity.h"
#include "common/nowplayingformat.h"
#include "common/overlayaddress.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

constexpr std::string_view kAddressExample = ", as in 127.0.0.1:4771 or [::1]:4771";

std::optional<std::string> checkSwitch(std::string_view text)
{
    if (text == "true" || text == "false")
        return std::nullopt;
    return "not true or false";
}

std::optional<std::string> checkOnOff(std::string_view text)
{
    if (text == "true" || text == "false")
        return std::nullopt;
    return "on or off (stored as true or false)";
}

std::optional<std::string> checkAddress(std::string_view text)
{
    if (readOverlayAddress(text))
        return std::nullopt;
    const size_t colon = text.rfind(':');
    const std::string_view port = colon == std::string_view::npos ? "" : text.substr(colon + 1);
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || number == 0 ||
        number > 65535)
        return "the port is a number from 1 to 65535" + std::string(kAddressExample);
    return "not an IPv4 or IPv6 address" + std::string(kAddressExample);
}

std::optional<std::string> checkApplicationId(std::string_view text)
{
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos)
        return std::nullopt;
    return "the application id is the digits that Discord's developer portal shows as the "
           "Application ID";
}

std::optional<std::string> checkDiscordStatus(std::string_view text)
{
    if (text.empty() || readDiscordStatus(text))
        return std::nullopt;
    return "Discord shows the application's name, the artist or the title after \"Listening to\": "
           "name, artist or title";
}

std::optional<std::string> checkPath(std::string_view text)
{
    if (!text.empty())
        return std::nullopt;
    return "a path is needed";
}

std::optional<std::string> checkTemplate(std::string_view text)
{
    auto format = NowPlayingFormat::read(text);
    if (auto *fault = std::get_if<std::string>(&format))
        return *fault;
    return std::nullopt;
}

constexpr Setting kTable[] = {
    {"Overlay", SettingKind::Switch, "Overlay", "", "", false, false, "false", checkSwitch,
     "Browser overlay (for OBS)", "Browser overlay (for OBS)"},
    {"OverlayAddress", SettingKind::Address, "Overlay", "--overlay", "ADDRESS:PORT", true, true,
     "127.0.0.1:4771", checkAddress, "serve a page for OBS's browser source at 127.0.0.1:4771",
     "Address"},
    {"Discord", SettingKind::Switch, "Discord", "", "", false, false, "false", checkSwitch,
     "Discord", "Discord"},
    {"DiscordApplicationId", SettingKind::Digits, "Discord", "--discord", "APPLICATION_ID", true,
     false, "", checkApplicationId, "show what plays on Discord, as that application's activity",
     "Application ID"},
    {"DiscordStatus", SettingKind::Choice, "Discord", "--discord-status", "FIELD", false, false, "",
     checkDiscordStatus,
     "what follows \"Listening to\" on Discord: name, artist (songs) or title (films)", "Status",
     "name|artist|title"},
    {"DiscordCoverLookup", SettingKind::Choice, "Discord", "--discord-cover-lookup", "on|off",
     false, false, "false", checkOnOff,
     "look up the covers of songs without MusicBrainz ids on Apple's iTunes Search, which is "
     "sent their artist and album (off unless turned on)",
     "Look up covers online for songs without MusicBrainz ids (sends artist and album to Apple's "
     "iTunes Search)",
     kOnOffChoices},
    {"NowPlayingFile", SettingKind::Switch, "NowPlayingFile", "", "", false, false, "false",
     checkSwitch, "Now-playing file", "Now-playing file"},
    {"NowPlayingFilePath", SettingKind::Path, "NowPlayingFile", "--now-playing-file", "PATH", true,
     false, "", checkPath, "also write the now-playing text to PATH, in UTF-8", "File"},
    {"NowPlayingFormat", SettingKind::Template, "NowPlayingFile", "--now-playing-format",
     "TEMPLATE", false, false, NowPlayingFormat::kDefault, checkTemplate,
     "the now-playing file's text, with {text} {artist} {title} {album}", "Template"},
    {"CoverFile", SettingKind::Switch, "CoverFile", "", "", false, false, "false", checkSwitch,
     "Cover file", "Cover file"},
    {"CoverFilePath", SettingKind::Path, "CoverFile", "--cover-file", "PATH", true, false, "",
     checkPath, "keep the picture of what plays at PATH", "Picture file"},
    {"TrayIcon", SettingKind::Program, "TrayIcon", "", "", false, false, "true", checkSwitch,
     "The icon in the notification area", "Show an icon in the notification area"},
};

std::string_view valueOf(const SettingValues &values, const Setting &setting)
{
    const auto found = values.find(setting.name);
    return found != values.end() ? std::string_view(found->second) : setting.defaultValue;
}

} // namespace

std::span<const Setting> settingsTable()
{
    return kTable;
}

const Setting *findSetting(std::string_view name)
{
    const auto found =
        std::find_if(std::begin(kTable), std::end(kTable),
                     [name](const Setting &setting) { return setting.name == name; });
    return found != std::end(kTable) ? &*found : nullptr;
}

SettingValues defaultSettings()
{
    SettingValues values;
    for (const Setting &setting : kTable)
        values.emplace(setting.name, setting.defaultValue);
    return values;
}

SettingsCheck checkSettings(const SettingValues &values,
                            const std::vector<std::pair<std::string, std::string>> &unreadable)
{
    SettingsCheck result{unreadable, {}};
    for (const Setting &setting : kTable) {
        const std::string_view value = valueOf(values, setting);
        // An empty value that its output, while off, does not need is no fault.
        const bool needed = setting.kind == SettingKind::Switch ||
                            setting.kind == SettingKind::Program || !value.empty() ||
                            valueOf(values, *findSetting(setting.group)) == "true";
        const bool told =
            std::any_of(unreadable.begin(), unreadable.end(),
                        [&setting](const auto &fault) { return fault.first == setting.name; });
        if (!needed || told)
            continue;
        if (std::optional<std::string> why = setting.check(value))
            result.faults.emplace_back(std::string(setting.name), std::move(*why));
    }
    for (const Setting &setting : kTable) {
        if (setting.kind != SettingKind::Switch || valueOf(values, setting) != "true")
            continue;
        const bool faulty =
            std::any_of(result.faults.begin(), result.faults.end(), [&setting](const auto &fault) {
                const Setting *faulty = findSetting(fault.first);
                return faulty && faulty->group == setting.name;
            });
        if (!faulty)
            result.outputsOn.emplace_back(setting.name);
    }
    return result;
}

StoredSettings loadSettings(const SettingsStore &store)
{
    StoredSettings stored;
    for (const Setting &setting : kTable) {
        try {
            stored.values.emplace(
                setting.name,
                store.readString(setting.name).value_or(std::string(setting.defaultValue)));
        } catch (const ERegistryException &error) {
            stored.values.emplace(setting.name, "");
            stored.unreadable.emplace_back(setting.name, error.what());
        }
    }
    return stored;
}

bool saveSettings(const SettingsStore &store, const SettingValues &values)
{
    std::vector<std::pair<std::string, std::string>> written;
    for (const Setting &setting : kTable)
        written.emplace_back(setting.name, valueOf(values, setting));
    return store.writeStrings(written);
}

SettingValues effectiveSettings(const SettingValues &stored, const SettingValues &commandLine)
{
    SettingValues values = stored;
    for (const auto &[name, value] : commandLine)
        values.insert_or_assign(name, value);
    return values;
}

std::vector<std::pair<std::string, std::string>> windowFaults(const SettingValues &stored,
                                                              const SettingValues &commandLine)
{
    const SettingValues values = effectiveSettings(stored, commandLine);
    std::vector<std::pair<std::string, std::string>> faults = checkSettings(values).faults;
    for (const Setting &setting : kTable) {
        const bool told = std::any_of(faults.begin(), faults.end(), [&setting](const auto &fault) {
            return fault.first == setting.name;
        });
        if (setting.kind != SettingKind::Path || told || commandLine.contains(setting.name) ||
            valueOf(values, *findSetting(setting.group)) != "true")
            continue;
        if (std::optional<std::string> why = folderProblem(valueOf(values, setting)))
            faults.emplace_back(setting.name, std::move(*why));
    }
    return faults;
}

std::string overlayPage(std::string_view address)
{
    const std::optional<OverlayAddress> read = readOverlayAddress(address);
    return read ? "http://" + read->hostText() + ":" + std::to_string(read->port) + "/"
                : std::string();
}

std::string joinOverlayAddress(std::string_view address, std::string_view port)
{
    const bool bracket = address.find(':') != std::string_view::npos && !address.starts_with('[');
    return (bracket ? "[" + std::string(address) + "]" : std::string(address)) + ":" +
           std::string(port);
}

std::pair<std::string, std::string> splitOverlayAddress(std::string_view text)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return {std::string(text), ""};
    std::string_view address = text.substr(0, colon);
    if (address.size() >= 2 && address.starts_with('[') && address.ends_with(']'))
        address = address.substr(1, address.size() - 2);
    return {std::string(address), std::string(text.substr(colon + 1))};
}

std::optional<std::string> folderProblem(std::string_view path)
{
    namespace fs = std::filesystem;
    const fs::path file(std::u8string(path.begin(), path.end()));
    fs::path folder = file.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        const std::u8string name = folder.u8string();
        return "the folder " + std::string(name.begin(), name.end()) + " does not exist";
    }
    // Whether a new file can be made there is known only by making one.
    const fs::path probe = folder / ".quillcast-settings-check";
    const bool writable = std::ofstream(probe).good();
    fs::remove(probe, error);
    if (!writable)
        return "the folder cannot be written";
    return std::nullopt;
}
