#include "common/controller.h"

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
    m_settings->writeStrings(
        {{kHostSetting, m_window.hostText()}, {kPortSetting, m_window.portText()}});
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
    m_diagnostics << line << std::endl;
}
