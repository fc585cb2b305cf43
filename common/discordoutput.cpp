#include "common/discordoutput.h"

DiscordOutput::DiscordOutput(std::string applicationId, std::optional<DiscordStatus> status,
                             std::unique_ptr<DiscordTransport> transport, long pid,
                             DiscordSession::Report report, std::unique_ptr<HttpsGet> coverSearch)
    : m_status(status), m_transport(std::move(transport)),
      m_session(std::move(applicationId), pid, *m_transport, report), m_thread([this] { run(); })
{
    if (coverSearch) {
        m_covers = std::make_unique<CoverLookup>(
            std::move(coverSearch), std::move(report),
            [this](const CoverQuery &query, const std::string &address) {
                coverFound(query, address);
            });
    }
}

DiscordOutput::~DiscordOutput()
{
    m_covers.reset();
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wakeup.raise();
    m_thread.join();
}

std::optional<std::string> DiscordOutput::show(const NowPlaying &nowPlaying)
{
    std::optional<DiscordActivity> activity = discordActivityOf(nowPlaying, m_status);
    std::optional<CoverQuery> query;
    if (m_covers) {
        query = coverQueryOf(nowPlaying, activity);
        // The activity goes out at once, and again once its cover is found.
        if (const std::optional<std::string> cover = m_covers->cover(query)) {
            if (!cover->empty())
                showDiscordCover(*activity, *cover, nowPlaying.album);
            query.reset();
        }
    }
    {
        const std::lock_guard lock(m_mutex);
        m_waitingForCover.reset();
        if (query)
            m_waitingForCover.emplace(std::move(*query), *activity);
        m_handed = std::move(activity);
    }
    m_wakeup.raise();
    return std::nullopt;
}

void DiscordOutput::coverFound(const CoverQuery &query, const std::string &address)
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_waitingForCover || m_waitingForCover->first != query)
            return;
        DiscordActivity activity = std::move(m_waitingForCover->second);
        m_waitingForCover.reset();
        showDiscordCover(activity, address, query.album);
        m_handed = std::move(activity);
    }
    m_wakeup.raise();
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
