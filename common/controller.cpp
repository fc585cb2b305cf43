#include "common/controller.h"

#include <algorithm>
#include <exception>
#include <ostream>

Controller::Controller(FormWindow &window, MediaCenterProbe &probe,
                       std::unique_ptr<SettingsStore> settings, std::ostream &diagnostics,
                       PollLimits limits)
    : m_window(window), m_settings(std::move(settings)), m_diagnostics(diagnostics),
      m_poller(
          probe, [&window] { window.postPollerNews(); }, limits)
{}

void Controller::addOutput(std::unique_ptr<Output> output)
{
    if (const std::optional<std::string> failure = output->show(m_published))
        report(*failure);
    m_outputs.push_back(std::move(output));
}

void Controller::removeOutput(const Output &output)
{
    std::erase_if(m_outputs, [&output](const auto &held) { return held.get() == &output; });
}

void Controller::startConfiguredOutputs(SettingValues commandLine,
                                        std::span<const ConfiguredOutput> outputs)
{
    m_commandLine = std::move(commandLine);
    m_outputKinds = outputs;
    StoredSettings stored = loadSettings(*m_settings);
    m_stored = std::move(stored.values);
    m_unreadable = std::move(stored.unreadable);
    const SettingValues effective = effectiveSettings(m_stored, m_commandLine);
    for (const auto &[name, why] : checkSettings(effective, m_unreadable).faults) {
        const Setting &setting = *findSetting(name);
        report("quillcast: the stored setting " + name + " (\"" + effective.at(name) +
               "\"): " + why + "; " + std::string(findSetting(setting.group)->help) +
               " stays off until it is mended in the settings window");
    }
    followSettings();
}

bool Controller::programSwitchOn(std::string_view name) const
{
    const SettingValues effective = effectiveSettings(m_stored, m_commandLine);
    const auto found = effective.find(name);
    return found != effective.end() && found->second == "true";
}

Controller::Applied Controller::applySettings(const SettingValues &stored)
{
    Applied applied;
    m_stored = stored;
    m_unreadable.clear();
    try {
        applied.kept = saveSettings(*m_settings, m_stored);
        if (!applied.kept)
            applied.storeFault = "The settings cannot be written to where they are kept.";
    } catch (const ERegistryException &error) {
        applied.kept = false;
        applied.storeFault = error.what();
    }
    applied.failures = followSettings();
    return applied;
}

std::vector<std::pair<std::string, std::string>> Controller::followSettings()
{
    const SettingValues effective = effectiveSettings(m_stored, m_commandLine);
    const SettingsCheck check = checkSettings(effective, m_unreadable);
    std::vector<std::pair<std::string, std::string>> failures;
    for (const ConfiguredOutput &kind : m_outputKinds) {
        SettingValues values;
        for (const Setting &member : settingsTable()) {
            if (member.group == kind.group)
                values.emplace(member.name, effective.at(std::string(member.name)));
        }
        const bool wanted = std::find(check.outputsOn.begin(), check.outputsOn.end(),
                                      kind.group) != check.outputsOn.end();
        auto running = std::find_if(m_configured.begin(), m_configured.end(),
                                    [&kind](const auto &c) { return c.group == kind.group; });
        if (running != m_configured.end() &&
            (!wanted || running->values != values || running->failedToStart)) {
            // Gone before its successor comes: a port it held is free for it.
            removeOutput(*running->output);
            m_configured.erase(running);
            running = m_configured.end();
        }
        if (!wanted || running != m_configured.end())
            continue;
        std::unique_ptr<Output> output =
            kind.make(effective, [this](const std::string &line) { report(line); });
        const OutputStart start = output->start();
        if (const auto *failed = std::get_if<OutputFailed>(&start)) {
            report(failed->why);
            failures.emplace_back(kind.group, failed->why);
        } else if (const std::optional<std::string> &note = std::get<OutputRuns>(start).note) {
            report(*note);
        }
        if (const std::optional<std::string> line = output->show(m_published))
            report(*line);
        m_configured.push_back({std::string(kind.group), output.get(), values,
                                std::holds_alternative<OutputFailed>(start)});
        m_outputs.push_back(std::move(output));
    }
    return failures;
}

template <typename Work> void Controller::guarded(Work &&work)
{
    try {
        work();
    } catch (const std::exception &error) {
        m_window.showError(error.what());
    }
}

void Controller::FormCreate()
{
    guarded([this] { LoadSettings(); });
}

void Controller::FormDestroy()
{
    guarded([this] { SaveSettings(); });
}

void Controller::AppProp1QueryEndSession()
{
    guarded([this] { SaveSettings(); });
}

// A value that cannot be read ends the load: a box not yet filled keeps what it shows.
void Controller::LoadSettings()
{
    m_window.setHostText(m_settings->readString(kHostSetting).value_or(kDefaultHost));
    m_window.setPortText(m_settings->readString(kPortSetting).value_or(kDefaultPort));
}

void Controller::SaveSettings()
{
    m_settings->writeStrings({{std::string(kHostSetting), m_window.hostText()},
                              {std::string(kPortSetting), m_window.portText()}});
}

void Controller::ButtonStartStopClick()
{
    m_polling = !m_polling;
    m_window.showPolling(m_polling);
    m_window.setTimer1Enabled(m_polling);
    if (!m_polling)
        m_poller.stop();
    m_lineStore.clear();
}

void Controller::Timer1Timer()
{
    m_window.setTimer1Enabled(false);
    bool started = false;
    // An error ends this tick early; it is shown, and polling goes on all the same.
    guarded([this, &started] {
        started = m_poller.startCycle(m_window.hostText(), m_window.portText());
    });
    // Without a cycle of this tick to end, the next tick comes a poll interval from now. A
    // cycle that still runs (one that a Stop and Start cut short) is waited for that way too.
    if (!started && m_polling)
        m_window.setTimer1Enabled(true);
}

void Controller::PollerNews()
{
    Poller::News news = m_poller.take();
    // An error ends this step early; it is shown, and polling goes on all the same.
    guarded([this, &news] {
        for (CycleOutcome &outcome : news.outcomes)
            take(outcome);
    });
    for (const CommandResult &result : news.commandResults) {
        if (const std::optional<std::string> line = m_commandLog.lineFor(result.failure))
            report(*line);
        const auto waiting = m_commandsWaiting.find(result.ticket);
        if (waiting == m_commandsWaiting.end())
            continue;
        const CommandDone done = std::move(waiting->second);
        m_commandsWaiting.erase(waiting);
        guarded([&done, &result] { done(result.failure); });
    }
    // Stopped meanwhile, Start arms the timer.
    if (news.cycleEnded && m_polling)
        m_window.setTimer1Enabled(true);
}

void Controller::command(const PlayerCommand &command, CommandDone done)
{
    const CommandTicket ticket = m_poller.command(command);
    if (done)
        m_commandsWaiting.emplace(ticket, std::move(done));
}

void Controller::take(CycleOutcome &outcome)
{
    if (outcome.lines)
        m_lineStore = std::move(*outcome.lines);
    if (outcome.nowPlaying)
        publish(*outcome.nowPlaying);
    if (const std::optional<std::string> line = m_problemLog.lineFor(outcome.problem))
        report(*line);
    if (!outcome.notice.empty())
        report("quillcast: " + outcome.notice);
}

void Controller::publish(const NowPlaying &nowPlaying)
{
    if (nowPlaying == m_published)
        return;
    m_published = nowPlaying;
    for (const std::unique_ptr<Output> &output : m_outputs) {
        if (const std::optional<std::string> failure = output->show(nowPlaying))
            report(*failure);
    }
}

void Controller::report(const std::string &line)
{
    const std::lock_guard lock(m_reportMutex);
    m_diagnostics << line << std::endl;
}
