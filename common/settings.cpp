/*
 * Keeps one table of the program's settings and derives checking, loading, saving and previews
 * from it. Values travel as text in a map from name to value: loadSettings() fills it from the
 * store, effectiveSettings() lays the command line over it, checkSettings() finds the faults and
 * the outputs that may run, and saveSettings() writes it back. A name missing from the map counts
 * as its default in the table, while a name present with an empty value stays empty. The functions
 * at the end take apart and build overlay addresses and try a folder for the files to be written.
 */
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

// Like the other checks here, gives nothing for a good value and otherwise the text of the fault.
// Only the exact lower-case words pass, so the rest of the code can compare with "true".
std::optional<std::string> checkSwitch(std::string_view text)
{
    if (text == "true" || text == "false")
        return std::nullopt;
    return "not true or false";
}

std::optional<std::string> checkAddress(std::string_view text)
{
    if (readOverlayAddress(text))
        return std::nullopt;
    const size_t colon = text.rfind(':');
    const std::string_view port = colon == std::string_view::npos ? "" : text.substr(colon + 1);
    unsigned number = 0;
    // from_chars stops at the first character that is no digit, so `end` must reach the end of the
    // text as well: "80x" reads as 80 but is refused. A number too large for unsigned comes back
    // as an error.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || number == 0 ||
        number > 65535)
        return "the port is a number from 1 to 65535" + std::string(kAddressExample);
    return "not an IPv4 or IPv6 address" + std::string(kAddressExample);
}

// Empty text is refused, as the activity needs an id; checkSettings() does not ask while Discord
// is switched off.
std::optional<std::string> checkApplicationId(std::string_view text)
{
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos)
        return std::nullopt;
    return "the application id is the digits that Discord's developer portal shows as the "
           "Application ID";
}

std::optional<std::string> checkDiscordStatus(std::string_view text)
{
    // This setting has no default in the table, so empty is its ordinary value when nothing was
    // chosen.
    if (text.empty() || readDiscordStatus(text))
        return std::nullopt;
    return "Discord shows the application's name, the artist or the title after \"Listening to\": "
           "name, artist or title";
}

// One of Discord's boxes, stored as a switch is; empty, as a list of an earlier window stored
// it, stands for its default.
std::optional<std::string> checkDiscordOnOff(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    return checkSwitch(text);
}

std::optional<std::string> checkDiscordPaused(std::string_view text)
{
    if (text.empty() || text == "clear" || text == "keep")
        return std::nullopt;
    return "while paused Discord shows nothing, or the item without its bar: clear or keep";
}

// Tests only that there is a path. Whether its folder exists and takes new files is for
// folderProblem(), which touches the disk.
std::optional<std::string> checkPath(std::string_view text)
{
    if (!text.empty())
        return std::nullopt;
    return "a path is needed";
}

std::optional<std::string> checkTemplate(std::string_view text)
{
    // read() gives either the parsed format or the text of its fault, and that text is passed on
    // as it is.
    auto format = NowPlayingFormat::read(text);
    if (auto *fault = std::get_if<std::string>(&format))
        return *fault;
    return std::nullopt;
}

// The item played is ignored; the parameter is there so that the function fits the table's
// `shows.text` beside the template previews. An address that cannot be read gives an empty page.
std::string overlayPageShown(std::string_view address, const NowPlaying &)
{
    return overlayPage(address);
}

// What the now-playing file would hold now, or why the template cannot be read.
std::string templatePreview(std::string_view pattern, const NowPlaying &playing)
{
    auto format = NowPlayingFormat::read(pattern);
    if (const auto *read = std::get_if<NowPlayingFormat>(&format))
        return read->render(playing);
    return std::get<std::string>(format);
}

constexpr std::string_view kPlaceholdersLine =
    "Placeholders: {text} {artist} {title} {album} {show} {season} {episode} {year}, and {{ and "
    "}} for a brace";
// "Placeholders: " is 14 characters long, so the rest must equal the format's own list. A
// placeholder added to one and not the other stops the build.
static_assert(kPlaceholdersLine.substr(14) == NowPlayingFormat::kPlaceholders);

// One of Discord's lines, as it would show for what plays now, or why the template cannot be
// read; empty for a line left out. With an empty template, the line that fits the item's kind.
std::string discordLinePreview(std::string_view pattern, const NowPlaying &playing, bool first)
{
    auto format = NowPlayingFormat::read(pattern);
    if (const auto *fault = std::get_if<std::string>(&format))
        return *fault;
    // Only the line being previewed is set, and only for a template that is not empty; the other
    // keeps its default. Other video is allowed here, although its setting is off by default, so
    // that such an item has a preview too.
    DiscordChoices choices;
    choices.otherVideo = true;
    if (!pattern.empty())
        (first ? choices.details : choices.state) = std::get<NowPlayingFormat>(format);
    // The line as it reads while the item plays, whatever kinds are shown and a pause does.
    NowPlaying shown = playing;
    if (shown.playback == Playback::Paused)
        shown.playback = Playback::Playing;
    // Goes through the same function that builds an activity, so the defaults for an empty
    // template come from there. No activity means an empty preview.
    const std::optional<DiscordActivity> activity = discordActivityOf(shown, choices);
    if (!activity)
        return {};
    return first ? activity->details : activity->state;
}

std::string discordDetailsPreview(std::string_view pattern, const NowPlaying &playing)
{
    return discordLinePreview(pattern, playing, true);
}

std::string discordStatePreview(std::string_view pattern, const NowPlaying &playing)
{
    return discordLinePreview(pattern, playing, false);
}

using namespace setting;

// One row for each setting; loading, saving and the lists of faults and outputs follow this order.
// `group` holds the name of the switch that the row belongs to, and a switch names itself, so each
// group must have a row of its own: checkSettings() looks it up and dereferences the result. Each
// row also needs a `check`, which is called without a test for null. Fields must be given in the
// order in which Setting declares them, as designated initializers require.
constexpr Setting kTable[] = {
    {.name = kOverlay,
     .kind = FieldKind::Switch,
     .group = kOverlay,
     .defaultValue = "false",
     .check = checkSwitch,
     .help = "Browser overlay (for OBS)",
     .label = "Browser overlay (for OBS)"},
    {.name = kOverlayAddress,
     .kind = FieldKind::Address,
     .group = kOverlay,
     .option = "--overlay",
     .valueName = "ADDRESS:PORT",
     .turnsOn = true,
     .valueOptional = true,
     .defaultValue = "127.0.0.1:4771",
     .check = checkAddress,
     .help = "serve a page for OBS's browser source at 127.0.0.1:4771",
     .label = "Address",
     .shows = {.label = "Page", .text = overlayPageShown, .copyAndOpen = true},
     .hint = "In OBS, add a Browser source and give it this page as its URL."},
    {.name = kDiscord,
     .kind = FieldKind::Switch,
     .group = kDiscord,
     .defaultValue = "false",
     .check = checkSwitch,
     .help = "Discord",
     .label = "Discord"},
    {.name = kDiscordApplicationId,
     .kind = FieldKind::Text,
     .group = kDiscord,
     .option = "--discord",
     .valueName = "APPLICATION_ID",
     .turnsOn = true,
     .check = checkApplicationId,
     .help = "show what plays on Discord, as that application's activity",
     .label = "Application ID",
     .hint = "On Discord's developer portal, make a New Application and copy its Application ID.",
     .link = {.name = "Discord Developer Portal",
              .address = "https://discord.com/developers/applications"}},
    {.name = kDiscordStatus,
     .kind = FieldKind::Choice,
     .group = kDiscord,
     .option = "--discord-status",
     .valueName = "FIELD",
     .check = checkDiscordStatus,
     .help = "what follows \"Listening to\" on Discord: name, artist (songs) or title (films)",
     .label = "Status",
     .choices = "name|artist|title"},
    {.name = kDiscordMusic,
     .kind = FieldKind::Check,
     .group = kDiscord,
     .option = "--discord-music",
     .valueName = "on|off",
     .defaultValue = "true",
     .check = checkDiscordOnOff,
     .help = "songs on Discord, and audio of unknown kind (on by default)",
     .label = "Songs"},
    {.name = kDiscordVideo,
     .kind = FieldKind::Check,
     .group = kDiscord,
     .option = "--discord-video",
     .valueName = "on|off",
     .defaultValue = "true",
     .check = checkDiscordOnOff,
     .help = "films and episodes of Kodi's library on Discord (on by default)",
     .label = "Films and episodes"},
    {.name = kDiscordOtherVideo,
     .kind = FieldKind::Check,
     .group = kDiscord,
     .option = "--discord-other-video",
     .valueName = "on|off",
     .defaultValue = "false",
     .check = checkDiscordOnOff,
     .help = "other video on Discord: files played by path, live TV, streams (off by default)",
     .label = "Other video"},
    {.name = kDiscordPaused,
     .kind = FieldKind::Choice,
     .group = kDiscord,
     .option = "--discord-paused",
     .valueName = "clear|keep",
     .defaultValue = "clear",
     .check = checkDiscordPaused,
     .help = "while paused, Discord shows nothing (clear), or the item without its bar (keep)",
     .label = "When paused",
     .choices = "clear|keep"},
    {.name = kDiscordDetails,
     .kind = FieldKind::Text,
     .group = kDiscord,
     .option = "--discord-details",
     .valueName = "TEMPLATE",
     .check = checkTemplate,
     .help = "Discord's first line, as --now-playing-format; cut at 128 bytes",
     .label = "First line",
     .shows = {.label = "Preview", .text = discordDetailsPreview},
     .hint = kPlaceholdersLine,
     .hintAfterFault = true},
    {.name = kDiscordState,
     .kind = FieldKind::Text,
     .group = kDiscord,
     .option = "--discord-state",
     .valueName = "TEMPLATE",
     .check = checkTemplate,
     .help = "Discord's second line, as --now-playing-format; cut at 128 bytes",
     .label = "Second line",
     .shows = {.label = "Preview", .text = discordStatePreview},
     .hint = kPlaceholdersLine,
     .hintAfterFault = true},
    {.name = kDiscordLinks,
     .kind = FieldKind::Check,
     .group = kDiscord,
     .option = "--discord-links",
     .valueName = "on|off",
     .defaultValue = "true",
     .check = checkDiscordOnOff,
     .help = "Discord's buttons to MusicBrainz, IMDb or TMDB, from Kodi's ids (on by default)",
     .label = "Links"},
    {.name = kDiscordCoverLookup,
     .kind = FieldKind::Check,
     .group = kDiscord,
     .option = "--discord-cover-lookup",
     .valueName = "on|off",
     .defaultValue = "false",
     .check = checkDiscordOnOff,
     .help = "look up the covers of songs without MusicBrainz ids on Apple's iTunes Search, which "
             "is sent their artist and album (off unless turned on)",
     .label = "Look up covers online for songs without MusicBrainz ids (sends artist and album to "
              "Apple's iTunes Search)"},
    {.name = kNowPlayingFile,
     .kind = FieldKind::Switch,
     .group = kNowPlayingFile,
     .defaultValue = "false",
     .check = checkSwitch,
     .help = "Now-playing file",
     .label = "Now-playing file"},
    {.name = kNowPlayingFilePath,
     .kind = FieldKind::Path,
     .group = kNowPlayingFile,
     .option = "--now-playing-file",
     .valueName = "PATH",
     .turnsOn = true,
     .check = checkPath,
     .help = "also write the now-playing text to PATH, in UTF-8",
     .label = "File"},
    {.name = kNowPlayingFormat,
     .kind = FieldKind::Text,
     .group = kNowPlayingFile,
     .option = "--now-playing-format",
     .valueName = "TEMPLATE",
     .defaultValue = NowPlayingFormat::kDefault,
     .check = checkTemplate,
     .help = "the now-playing file's text: {text} {artist} {title} {album} {show} {season} "
             "{episode} {year}",
     .label = "Template",
     .shows = {.label = "Preview", .text = templatePreview},
     .hint = kPlaceholdersLine,
     .hintAfterFault = true},
    {.name = kCoverFile,
     .kind = FieldKind::Switch,
     .group = kCoverFile,
     .defaultValue = "false",
     .check = checkSwitch,
     .help = "Cover file",
     .label = "Cover file"},
    {.name = kCoverFilePath,
     .kind = FieldKind::Path,
     .group = kCoverFile,
     .option = "--cover-file",
     .valueName = "PATH",
     .turnsOn = true,
     .check = checkPath,
     .help = "keep the picture of what plays at PATH",
     .label = "Picture file"},
    {.name = kTrayIcon,
     .kind = FieldKind::ProgramSwitch,
     .group = kTrayIcon,
     .defaultValue = "true",
     .check = checkSwitch,
     .help = "The icon in the notification area",
     .label = "Show an icon in the notification area"},
};

// The view points into `values` or into the table's constants, so it must not outlive the map or a
// change to that entry. An entry stored as "" is returned as "", not replaced by the default.
std::string_view valueOf(const SettingValues &values, const Setting &setting)
{
    const auto found = values.find(setting.name);
    return found != values.end() ? std::string_view(found->second) : setting.defaultValue;
}

} // namespace

// The span refers to a constant of static storage, so it and pointers to its rows stay valid while
// the program runs.
std::span<const Setting> settingsTable()
{
    return kTable;
}

// Null for a name that the table does not hold. With two rows of the same name only the first
// would be found.
const Setting *findSetting(std::string_view name)
{
    const auto found =
        std::find_if(std::begin(kTable), std::end(kTable),
                     [name](const Setting &setting) { return setting.name == name; });
    return found != std::end(kTable) ? &*found : nullptr;
}

// Works in two passes: the first collects the faults of all settings, the second lists the
// switched-on outputs that no fault touches. The second needs the whole list, since a row's fault
// counts against its group's switch.
SettingsCheck checkSettings(const SettingValues &values,
                            const std::vector<std::pair<std::string, std::string>> &unreadable)
{
    SettingsCheck result{unreadable, {}};
    for (const Setting &setting : kTable) {
        // An empty application id passes while Discord is "false" and is a fault once it is
        // "true". A value that is wrong but not empty, such as an id of "abc", is a fault even
        // while its output is off.
        const std::string_view value = valueOf(values, setting);
        // An empty value that its output, while off, does not need is no fault.
        const bool needed = setting.kind == FieldKind::Switch ||
                            setting.kind == FieldKind::ProgramSwitch || !value.empty() ||
                            valueOf(values, *findSetting(setting.group)) == "true";
        // loadSettings() leaves an unreadable setting empty, and checking that emptiness would add
        // a second, misleading fault for the same name.
        const bool told =
            std::any_of(unreadable.begin(), unreadable.end(),
                        [&setting](const auto &fault) { return fault.first == setting.name; });
        if (!needed || told)
            continue;
        if (std::optional<std::string> why = setting.check(value))
            result.faults.emplace_back(std::string(setting.name), std::move(*why));
    }
    for (const Setting &setting : kTable) {
        // Only outputs are listed. The tray icon is a ProgramSwitch, so it is passed over even
        // when "true".
        if (setting.kind != FieldKind::Switch || valueOf(values, setting) != "true")
            continue;
        const bool faulty =
            std::any_of(result.faults.begin(), result.faults.end(), [&setting](const auto &fault) {
                // The group ties a fault to its output: a bad value for Discord's pause keeps
                // Discord out of outputsOn and leaves the overlay in. The null test covers names
                // in `unreadable` that the table does not know.
                const Setting *faulty = findSetting(fault.first);
                return faulty && faulty->group == setting.name;
            });
        if (!faulty)
            result.outputsOn.emplace_back(setting.name);
    }
    return result;
}

// Gives a value for each row of the table, whatever the store holds. The try stands inside the
// loop so that one unreadable setting does not cost the others.
StoredSettings loadSettings(const SettingsStore &store)
{
    StoredSettings stored;
    for (const Setting &setting : kTable) {
        try {
            stored.values.emplace(
                setting.name,
                store.readString(setting.name).value_or(std::string(setting.defaultValue)));
        } catch (const SettingsStoreError &error) {
            // readString() threw before anything was inserted, so this entry is the one that
            // stays. It is empty rather than left out, because valueOf() would fill a gap with the
            // default: an unreadable switch must not look like one that was read, and as "" it
            // does not count as "true".
            stored.values.emplace(setting.name, "");
            stored.unreadable.emplace_back(setting.name, error.what());
        }
    }
    return stored;
}

// Writes the whole table in one call, with defaults for names missing from `values`; names that
// the table does not know are dropped. The result is the store's own.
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
    // insert_or_assign lets the command line win, where emplace would keep the stored value.
    // `stored` itself is unchanged, so options given for one run can be kept apart from what is
    // saved.
    for (const auto &[name, value] : commandLine)
        values.insert_or_assign(name, value);
    return values;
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
    // The last colon is the one before the port, as an IPv6 address has colons of its own. Without
    // any colon the whole text is the address and the port is empty.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return {std::string(text), ""};
    std::string_view address = text.substr(0, colon);
    // Brackets come off in pairs, and joinOverlayAddress() puts them back, so "[::1]:4771"
    // survives being split and joined.
    if (address.size() >= 2 && address.starts_with('[') && address.ends_with(']'))
        address = address.substr(1, address.size() - 2);
    return {std::string(address), std::string(text.substr(colon + 1))};
}

// Judges the folder that would hold the file, not the file itself, and gives nothing when a new
// file can be made there.
std::optional<std::string> folderProblem(std::string_view path)
{
    namespace fs = std::filesystem;
    // Going through u8string makes the path be read as UTF-8; from a plain string, Windows would
    // take the bytes in its own code page.
    const fs::path file(std::u8string(path.begin(), path.end()));
    // A bare name such as "cover.jpg" has no parent path, and then the current folder is meant.
    fs::path folder = file.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code error;
    // The overload with an error code does not throw; a folder that cannot be queried, or a file
    // in its place, gets the same answer as a missing one.
    if (!fs::is_directory(folder, error)) {
        const std::u8string name = folder.u8string();
        return "the folder " + std::string(name.begin(), name.end()) + " does not exist";
    }
    // Whether a new file can be made there is known only by making one.
    const fs::path probe = folder / ".quillcast-settings-check";
    // The temporary stream closes at the end of this statement. It has to be closed before the
    // removal below, since Windows does not remove a file that is held open this way.
    const bool writable = std::ofstream(probe).good();
    // Comes before the result is looked at, so the probe is taken away on both paths. When it was
    // never made, there is nothing to remove and the error code goes unread.
    fs::remove(probe, error);
    if (!writable)
        return "the folder cannot be written";
    return std::nullopt;
}
