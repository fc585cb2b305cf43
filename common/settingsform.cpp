/*
 * Keeps the edit of the settings window as plain text by setting name and turns it back into
 * settings when OK is pressed. The constructor fills the texts from the stored values with the
 * command line's laid over them, and the setters change those texts and nothing else. typed() lays
 * the texts over what is stored, and ok() checks that result, applies it and then brings the login
 * entry in line with its box. The faults that ok() leaves behind are what fault() reads until the
 * next OK.
 */
#include "common/settingsform.h"

#include <algorithm>
#include <stdexcept>

namespace {

bool isSwitch(const Setting &setting)
{
    return setting.kind == FieldKind::Switch || setting.kind == FieldKind::ProgramSwitch;
}

// Gives a reference, so a missing name needs a string that outlives the call: the static empty
// one. `values` must outlive the result too, so a temporary map must not be passed.
const std::string &lookUp(const SettingValues &values, std::string_view name)
{
    static const std::string none;
    const auto found = values.find(name);
    return found != values.end() ? found->second : none;
}

} // namespace

// The initialisers read one another: the login entry comes from m_startAtLogin, and the box from
// the entry. They run in the order in which the class declares the members, so that order must
// stay. `startAtLogin` is used at once and must not be null.
SettingsForm::SettingsForm(SettingValues stored, SettingValues commandLine,
                           const NowPlaying &playing, std::unique_ptr<StartAtLogin> startAtLogin,
                           Apply apply)
    : m_stored(std::move(stored)), m_commandLine(std::move(commandLine)), m_playing(playing),
      m_startAtLogin(std::move(startAtLogin)), m_apply(std::move(apply)),
      m_loginEntry(m_startAtLogin->entry()), m_startAtLoginWanted(m_loginEntry.has_value())
{
    const SettingValues values = effectiveSettings(m_stored, m_commandLine);
    for (const Setting &setting : settingsTable()) {
        const auto found = values.find(setting.name);
        // A name that neither source holds shows the row's default, so afterwards each row of the
        // table has a text.
        const std::string value =
            found != values.end() ? found->second : std::string(setting.defaultValue);
        if (setting.kind == FieldKind::Address) {
            auto [address, port] = splitOverlayAddress(value);
            m_texts.insert_or_assign(std::string(setting.name), std::move(address));
            m_ports.insert_or_assign(std::string(setting.name), std::move(port));
        } else {
            m_texts.insert_or_assign(std::string(setting.name), value);
        }
    }
}

std::unique_ptr<SettingsForm> SettingsForm::of(Controller &controller)
{
    // The callback keeps `controller` by reference, so the controller must outlive the form.
    return std::make_unique<SettingsForm>(
        controller.storedSettings(), controller.commandLineSettings(), controller.published(),
        systemStartAtLogin(),
        [&controller](const SettingValues &stored) { return controller.applySettings(stored); });
}

std::vector<SettingsForm::Group> SettingsForm::outputGroups()
{
    std::vector<Group> groups;
    for (const Setting &toggle : settingsTable()) {
        if (toggle.kind != FieldKind::Switch)
            continue;
        Group group{&toggle, {}};
        for (const Setting &field : settingsTable()) {
            // A switch's group is its own name, so without the second test each switch would be
            // listed among its own fields.
            if (field.group == toggle.name && !isSwitch(field))
                group.fields.push_back(&field);
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

std::vector<const Setting *> SettingsForm::programSwitches()
{
    std::vector<const Setting *> switches;
    for (const Setting &setting : settingsTable()) {
        if (setting.kind == FieldKind::ProgramSwitch)
            switches.push_back(&setting);
    }
    return switches;
}

const Setting &SettingsForm::row(std::string_view name) const
{
    // A name outside the table is a mistake in the calling code and throws, so a setter cannot
    // quietly add a misspelt key.
    const Setting *setting = findSetting(name);
    if (setting == nullptr)
        throw std::logic_error("no setting " + std::string(name));
    return *setting;
}

bool SettingsForm::checked(std::string_view name) const
{
    // Just the exact text "true" counts as on; an empty text or another word is off.
    return text(name) == "true";
}

void SettingsForm::setChecked(std::string_view name, bool on)
{
    setText(name, on ? "true" : "false");
}

const std::string &SettingsForm::text(std::string_view name) const
{
    return lookUp(m_texts, row(name).name);
}

void SettingsForm::setText(std::string_view name, std::string text)
{
    m_texts.insert_or_assign(std::string(row(name).name), std::move(text));
}

const std::string &SettingsForm::port(std::string_view name) const
{
    // Ports are filled in for address rows alone; for another row this is empty unless setPort was
    // called.
    return lookUp(m_ports, row(name).name);
}

void SettingsForm::setPort(std::string_view name, std::string text)
{
    m_ports.insert_or_assign(std::string(row(name).name), std::move(text));
}

std::vector<SettingsForm::Choice> SettingsForm::choices(std::string_view name) const
{
    std::vector<Choice> choices;
    // A switch of an output's own: On and Off, with no empty one.
    if (row(name).choices == kOnOffChoices) {
        choices = {{"true", "On"}, {"false", "Off"}};
    } else {
        choices.push_back({"", std::string(kEmptyChoice)});
        // Cuts the words at each bar. For "a|b", the first pass takes "a" and leaves "b"; the
        // second finds no bar, takes all of "b" and leaves nothing, which ends the loop.
        for (std::string_view rest = row(name).choices; !rest.empty();) {
            const size_t bar = rest.find('|');
            choices.push_back({std::string(rest.substr(0, bar)), std::string(rest.substr(0, bar))});
            rest = bar == std::string_view::npos ? "" : rest.substr(bar + 1);
        }
    }
    // A current text that the list lacks is added at the end, so that the window can select it and
    // need not replace it with another word.
    const std::string &current = text(name);
    if (std::none_of(choices.begin(), choices.end(),
                     [&current](const Choice &choice) { return choice.value == current; }))
        choices.push_back({current, current});
    return choices;
}

bool SettingsForm::fromCommandLine(std::string_view name) const
{
    return m_commandLine.contains(name);
}

bool SettingsForm::editable(std::string_view name) const
{
    const Setting &setting = row(name);
    // The kind is tested before the group, so a switch stays editable while it is off; otherwise
    // it could not be turned on again.
    return !fromCommandLine(name) && (isSwitch(setting) || checked(setting.group));
}

std::string SettingsForm::commandLineNote(std::string_view name) const
{
    if (!fromCommandLine(name) || isSwitch(row(name)))
        return {};
    return "(" + std::string(row(name).label) + ": " + std::string(kCommandLineNote) + ")";
}

std::string SettingsForm::valueOf(const Setting &setting) const
{
    if (setting.kind == FieldKind::Address)
        return joinOverlayAddress(text(setting.name), port(setting.name));
    return text(setting.name);
}

std::string SettingsForm::shown(std::string_view name) const
{
    const Setting &setting = row(name);
    return setting.shows.text ? setting.shows.text(valueOf(setting), m_playing) : std::string();
}

std::string SettingsForm::fault(std::string_view name) const
{
    std::string why;
    // One name can have several faults: "x" and "y" give "x; y".
    for (const auto &[faulty, fault] : m_faults) {
        if (faulty == name)
            why.append(why.empty() ? "" : "; ").append(fault);
    }
    return why;
}

std::string SettingsForm::startAtLoginNote() const
{
    // The :: is needed, as the plain name would find this member, which takes no argument.
    return ::startAtLoginNote(m_loginEntry);
}

SettingValues SettingsForm::typed() const
{
    // Starting from the stored values also keeps names that the table does not have.
    SettingValues values = m_stored;
    for (const Setting &setting : settingsTable()) {
        if (!fromCommandLine(setting.name))
            values.insert_or_assign(std::string(setting.name), valueOf(setting));
    }
    return values;
}

SettingsForm::Outcome SettingsForm::ok()
{
    Outcome outcome;
    const SettingValues values = typed();
    const SettingValues effective = effectiveSettings(values, m_commandLine);
    // What the program would run with, and each path whose folder cannot take the file, for an
    // output that is on: the command line's paths were the user's own choice for this run.
    m_faults = checkSettings(effective).faults;
    // A path that already has a fault is passed over, so that it is not told twice. The group is
    // looked up in `effective`, so an output that the command line turned on has its typed path
    // checked too.
    for (const Setting &setting : settingsTable()) {
        if (setting.kind != FieldKind::Path || !fault(setting.name).empty() ||
            fromCommandLine(setting.name) || lookUp(effective, setting.group) != "true")
            continue;
        if (std::optional<std::string> why = folderProblem(lookUp(effective, setting.name)))
            m_faults.emplace_back(setting.name, std::move(*why));
    }
    // Up to here just m_faults has changed, so the user can correct the fields and press OK again.
    if (!m_faults.empty())
        return outcome;
    const Controller::Applied applied = m_apply(values);
    // Follows the apply: if that throws, the form still holds the former stored values, and the
    // login entry is untouched.
    m_stored = values;
    outcome.applied = true;
    if (!applied.kept)
        outcome.storeFault = std::string(kStoreFault) + applied.storeFault;
    // Replaces the list, which is empty here, with what failed while applying; the settings count
    // as applied all the same.
    m_faults = applied.failures;
    std::optional<std::string> loginFault;
    // The entry is touched just when the box differs from it, so one written by somebody else
    // stays as it is while its box is left alone.
    if (m_startAtLoginWanted != m_loginEntry.has_value())
        loginFault = m_startAtLoginWanted ? m_startAtLogin->add() : m_startAtLogin->remove();
    // Read again rather than assumed, since adding or removing may have failed; the note and the
    // next OK then go by what is there.
    m_loginEntry = m_startAtLogin->entry();
    m_startAtLoginFault = loginFault.value_or("");
    // A failed output or login entry keeps the window open. A store fault alone does not, and
    // reaches the window through storeFault.
    outcome.close = applied.failures.empty() && !loginFault;
    return outcome;
}
