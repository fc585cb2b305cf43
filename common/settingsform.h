#pragma once

#include "common/controller.h"
#include "common/settings.h"
#include "common/startatlogin.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// "Quillcast Settings", without its widgets: the groups and their fields, what each holds and
// whether it can be edited, what the command line set, the lines beside the fields, the faults,
// and what OK stores and applies. Each program's window builds one widget per kind of field
// from it, hands it each edit, and shows what it says.
class SettingsForm
{
public:
    // The window's OK once its checks passed: the controller's applySettings.
    using Apply = std::function<Controller::Applied(const SettingValues &stored)>;

    // `playing` is what the outputs show now, for the template's preview; it outlives the form.
    SettingsForm(SettingValues stored, SettingValues commandLine, const NowPlaying &playing,
                 std::unique_ptr<StartAtLogin> startAtLogin, Apply apply);
    // The form of `controller`'s settings, with the system's start at login.
    static std::unique_ptr<SettingsForm> of(Controller &controller);

    // An output's frame: its switch, then its fields, in the table's order.
    struct Group
    {
        const Setting *toggle;
        std::vector<const Setting *> fields;
    };
    static std::vector<Group> outputGroups();
    // The program's own switches, in the frame below the outputs.
    static std::vector<const Setting *> programSwitches();

    // A switch's box.
    bool checked(std::string_view name) const;
    void setChecked(std::string_view name, bool on);
    // A field's text; for an address, its address and, apart, its port.
    const std::string &text(std::string_view name) const;
    void setText(std::string_view name, std::string text);
    const std::string &port(std::string_view name) const;
    void setPort(std::string_view name, std::string text);
    // A choice's words, as stored and as the window names them: the empty one first, then the
    // row's, then a stored word that the row lacks (edited by hand); On and Off for a switch of
    // an output's own (kOnOffChoices).
    struct Choice
    {
        std::string value;
        std::string shown;
    };
    std::vector<Choice> choices(std::string_view name) const;

    // Editable: not set by the command line, and, for a field, its output on. Greyed fields
    // keep their values.
    bool editable(std::string_view name) const;
    bool fromCommandLine(std::string_view name) const;
    // The line below a field that the command line set; empty for another.
    std::string commandLineNote(std::string_view name) const;
    // The row's ShownValue made from the field as it stands.
    std::string shown(std::string_view name) const;
    // Why a field, or an output's switch, is not right; empty when nothing is told.
    std::string fault(std::string_view name) const;

    // Start at login: not a stored setting, the box shows the entry that is there, whoever
    // wrote it.
    bool startAtLogin() const { return m_startAtLoginWanted; }
    void setStartAtLogin(bool on) { m_startAtLoginWanted = on; }
    std::string startAtLoginNote() const;
    const std::string &startAtLoginFault() const { return m_startAtLoginFault; }

    // What OK would store: the fields, but for those the command line set, which keep what is
    // stored.
    SettingValues typed() const;

    // OK: with a fault, each is told beside its field and nothing is stored or applied;
    // otherwise the settings are applied and stored, and start at login follows its box.
    struct Outcome
    {
        bool applied = false;
        // Why what was applied could not be kept for the next start; empty when it was kept.
        std::string storeFault;
        // All went well: the window closes.
        bool close = false;
    };
    Outcome ok();

private:
    const Setting &row(std::string_view name) const;
    std::string valueOf(const Setting &setting) const;

    SettingValues m_stored;
    SettingValues m_commandLine;
    const NowPlaying &m_playing;
    std::unique_ptr<StartAtLogin> m_startAtLogin;
    Apply m_apply;
    SettingValues m_texts; // as the fields show them; an address's without its port
    SettingValues m_ports;
    std::vector<std::pair<std::string, std::string>> m_faults;
    std::optional<std::string> m_loginEntry;
    bool m_startAtLoginWanted;
    std::string m_startAtLoginFault;
};

// The colour of the faults' lines in both windows, as red, green and blue.
struct FaultColour
{
    unsigned char red, green, blue;
};
inline constexpr FaultColour kFaultColour{0xb0, 0x00, 0x20};

// The window's texts that are not a row's.
inline constexpr std::string_view kCommandLineNote = "set on the command line for this run";
// A choice left empty, as the window names it.
inline constexpr std::string_view kEmptyChoice = "(as fits each kind)";
inline constexpr std::string_view kStoreFault =
    "The settings are applied, but they could not be kept for the next start: ";
