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

// What a setting holds, for the settings window to offer the right field.
enum class SettingKind
{
    Switch,   // "true" or "false": one output on or off
    Program,  // "true" or "false": a choice of the program's own, beside the outputs
    Address,  // ADDRESS:PORT
    Digits,   // an id of digits
    Choice,   // one of a few words, or empty
    Path,     // a file's path
    Template, // the now-playing file's template
};

// One setting of the outputs, declared once: the command line, --help, the store and the
// settings windows all read it from settingsTable().
struct Setting
{
    std::string_view name; // as stored, and as the window's group names it
    SettingKind kind;
    // The output's switch that it belongs to: its own name for a switch.
    std::string_view group;
    // "--option" and what it takes ("PATH"), or empty for none of its own. The option turns its
    // group on when `turnsOn`; with `valueOptional` it may come without a value, which then
    // stands for the default.
    std::string_view option;
    std::string_view valueName;
    bool turnsOn;
    bool valueOptional;
    std::string_view defaultValue;
    // Why a text is not a value of this setting, as one phrase; none when it is.
    std::optional<std::string> (*check)(std::string_view text);
    // The option's line in --help; for a switch, what its output is.
    std::string_view help;
    // The field's name in the settings window; for a switch, its group's title.
    std::string_view label;
    // For a choice, the words it takes, separated by "|".
    std::string_view choices = {};
};

// The choices of a choice that is a switch of its own, stored as "true" or "false"; its option
// takes "on" and "off" as well.
inline constexpr std::string_view kOnOffChoices = "true|false";

std::span<const Setting> settingsTable();
const Setting *findSetting(std::string_view name);

// Each setting with its default.
SettingValues defaultSettings();

// The settings that the store holds, each missing one at its default; and those that it holds
// in a form that is not a string, with why, which read as empty.
struct StoredSettings
{
    SettingValues values;
    std::vector<std::pair<std::string, std::string>> unreadable; // name, why
};
StoredSettings loadSettings(const SettingsStore &store);
// Writes every setting of the table in its order. False when the store cannot be opened for
// writing; a write that fails raises ERegistryException.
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

// What the settings window takes from OK: the faults that checkSettings finds in what it would
// run with (`stored`, the command line's in place), and each path whose folder cannot take the
// file, for an output that is on.
std::vector<std::pair<std::string, std::string>> windowFaults(const SettingValues &stored,
                                                              const SettingValues &commandLine);

// The settings window's lines beside the fields.
inline constexpr std::string_view kOverlayHint =
    "In OBS, add a Browser source and give it this page as its URL.";
inline constexpr std::string_view kDiscordHint =
    "On Discord's developer portal, make a New Application and copy its Application ID.";
inline constexpr std::string_view kDiscordPortal = "https://discord.com/developers/applications";
inline constexpr std::string_view kCommandLineNote = "set on the command line for this run";
// A choice left empty, as the window names it.
inline constexpr std::string_view kEmptyChoice = "(as fits each kind)";
// The overlay's page at a stored address, or empty when it is not one.
std::string overlayPage(std::string_view address);

// "ADDRESS:PORT" from the two fields of the settings window, IPv6 in brackets.
std::string joinOverlayAddress(std::string_view address, std::string_view port);
// The two fields of a stored address, as the user typed them.
std::pair<std::string, std::string> splitOverlayAddress(std::string_view text);
