#pragma once

#include "common/settingsstore.h"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Settings by their stored name, as the text that is stored.
using SettingValues = std::map<std::string, std::string, std::less<>>;

struct NowPlaying;

// The stored names, as the command line, the store and the windows know them.
namespace setting {
inline constexpr std::string_view kOverlay = "Overlay";
inline constexpr std::string_view kOverlayAddress = "OverlayAddress";
inline constexpr std::string_view kDiscord = "Discord";
inline constexpr std::string_view kDiscordApplicationId = "DiscordApplicationId";
inline constexpr std::string_view kDiscordStatus = "DiscordStatus";
inline constexpr std::string_view kDiscordMusic = "DiscordMusic";
inline constexpr std::string_view kDiscordVideo = "DiscordVideo";
inline constexpr std::string_view kDiscordOtherVideo = "DiscordOtherVideo";
inline constexpr std::string_view kDiscordPaused = "DiscordPaused";
inline constexpr std::string_view kDiscordDetails = "DiscordDetails";
inline constexpr std::string_view kDiscordState = "DiscordState";
inline constexpr std::string_view kDiscordLinks = "DiscordLinks";
inline constexpr std::string_view kDiscordCoverLookup = "DiscordCoverLookup";
inline constexpr std::string_view kNowPlayingFile = "NowPlayingFile";
inline constexpr std::string_view kNowPlayingFilePath = "NowPlayingFilePath";
inline constexpr std::string_view kNowPlayingFormat = "NowPlayingFormat";
inline constexpr std::string_view kCoverFile = "CoverFile";
inline constexpr std::string_view kCoverFilePath = "CoverFilePath";
inline constexpr std::string_view kTrayIcon = "TrayIcon";
} // namespace setting

// The kind of field that the settings window offers for a setting: each window has one widget
// for each kind, and nothing of its own for any one setting.
enum class FieldKind
{
    Switch,        // "true" or "false": one output on or off, the group's frame and check box
    ProgramSwitch, // "true" or "false": a choice of the program's own, beside the outputs
    Address,       // ADDRESS:PORT, as an address field and a port field
    Text,          // a line of text
    Check,         // "true" or "false": a box inside an output's group
    Choice,        // one of a few words; empty too where the row has no default
    Path,          // a file's path, with Browse…
};

// A line that the settings window shows below a field, made from the field's value as it is
// being typed.
struct ShownValue
{
    std::string_view label; // empty for none
    std::string (*text)(std::string_view value, const NowPlaying &playing) = nullptr;
    // Copy and Open beside it, for an address that the user hands on or opens.
    bool copyAndOpen = false;
};

// A web page that the settings window links below a field.
struct Link
{
    std::string_view name; // empty for none
    std::string_view address;
};

// One setting of the outputs, declared once: the command line, --help, the store and the
// settings windows all read it from settingsTable().
struct Setting
{
    std::string_view name; // as stored
    FieldKind kind;
    // The output's switch that it belongs to: its own name for a switch.
    std::string_view group;
    // "--option" and what it takes ("PATH"), or empty for none of its own. The option turns its
    // group on when `turnsOn`; with `valueOptional` it may come without a value, which then
    // stands for the default.
    std::string_view option = {};
    std::string_view valueName = {};
    bool turnsOn = false;
    bool valueOptional = false;
    std::string_view defaultValue = {};
    // Why a text is not a value of this setting, as one phrase; none when it is.
    std::optional<std::string> (*check)(std::string_view text) = nullptr;
    // The option's line in --help; for a switch, what its output is.
    std::string_view help = {};
    // The field's name in the settings window; for a switch, its group's title.
    std::string_view label = {};
    // For a choice, the words it takes, separated by "|".
    std::string_view choices = {};
    // What the settings window shows beside the field, in this order below it.
    ShownValue shows = {};
    std::string_view hint = {};
    Link link = {};
    // The hint also follows an option's fault on the command line, as what would be accepted.
    bool hintAfterFault = false;
};

std::span<const Setting> settingsTable();
const Setting *findSetting(std::string_view name);

// The settings that the store holds, each missing one at its default; and those that it holds
// in a form that is not a string, with why, which read as empty.
struct StoredSettings
{
    SettingValues values;
    std::vector<std::pair<std::string, std::string>> unreadable; // name, why
};
StoredSettings loadSettings(const SettingsStore &store);
// Writes every setting of the table in its order. False when the store cannot be opened for
// writing; a write that fails raises SettingsStoreError.
bool saveSettings(const SettingsStore &store, const SettingValues &values);

// `values` as the program takes them: each fault, as the name and why (a value that is there, or
// that its output needs, checked by its row; and each of `unreadable`). An output with a fault
// in its settings stays off.
struct SettingsCheck
{
    std::vector<std::pair<std::string, std::string>> faults; // name, why
    // The switches of the outputs that run.
    std::vector<std::string> outputsOn;
};
SettingsCheck
checkSettings(const SettingValues &values,
              const std::vector<std::pair<std::string, std::string>> &unreadable = {});

// Why a file cannot be made at `path` (UTF-8): its folder does not exist, or takes no new file.
// None when it can.
std::optional<std::string> folderProblem(std::string_view path);

// `stored` with what the command line gave in place of its own values.
SettingValues effectiveSettings(const SettingValues &stored, const SettingValues &commandLine);

// The overlay's page at a stored address, or empty when it is not one.
std::string overlayPage(std::string_view address);

// "ADDRESS:PORT" from the two fields of the settings window, IPv6 in brackets.
std::string joinOverlayAddress(std::string_view address, std::string_view port);
// The two fields of a stored address, as the user typed them.
std::pair<std::string, std::string> splitOverlayAddress(std::string_view text);
