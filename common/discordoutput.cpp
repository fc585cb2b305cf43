#include "common/discordoutput.h"

DiscordOutput::DiscordOutput(std::string applicationId, std::optional<DiscordStatus> status,
                             std::unique_ptr<DiscordTransport> transport, long pid,
                             DiscordSession::Report report)
    : m_status(status), m_transport(std::move(transport)),
      m_session(std::move(applicationId), pid, *m_transport, std::move(report)),
      m_thread([this] { run(); })
{}

DiscordOutput::~DiscordOutput()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wakeup.raise();
    m_thread.join();
}

std::optional<std::string> DiscordOutput::show(const NowPlaying &nowPlaying, NowPlayingParts)
{
    std::optional<DiscordActivity> activity = discordActivityOf(nowPlaying, m_status);
    {
        const std::lock_guard lock(m_mutex);
        m_handed = std::move(activity);
    }
    m_wakeup.raise();
    return std::nullopt;
}

void DiscordOutput::run()
{
    for (;;) {
        // Cleared before the handed state is read: a hand-over after this raises it again.
        m_wakeup.clear();
        const DiscordSession::Clock::time_point now = DiscordSession::Clock::now();
        {
            const std::lock_guard lock(m_mutex);
            if (m_ending)
                return;
            if (m_handed) {
                m_session.want(std::move(*m_handed), now);
                m_handed.reset();
            }
        }
        const DiscordSession::Clock::time_point next = m_session.step(now);
        if (DiscordStream *stream = m_session.stream())
            stream->wait(next, m_wakeup);
        else
            m_transport->idle(next, m_wakeup);
    }
}
