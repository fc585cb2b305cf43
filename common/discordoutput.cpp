#include "common/discordoutput.h"

namespace {

// `values`' text of that setting; its default when empty or not there.
std::string_view valueOrDefault(const SettingValues &values, std::string_view name)
{
    const auto found = values.find(name);
    if (found != values.end() && !found->second.empty())
        return found->second;
    return findSetting(name)->defaultValue;
}

std::optional<NowPlayingFormat> lineOf(const SettingValues &values, std::string_view name)
{
    const std::string_view text = valueOrDefault(values, name);
    if (text.empty())
        return std::nullopt;
    auto format = NowPlayingFormat::read(text);
    if (auto *read = std::get_if<NowPlayingFormat>(&format))
        return std::move(*read);
    return std::nullopt;
}

} // namespace

DiscordChoices discordChoicesOf(const SettingValues &values)
{
    const auto on = [&values](std::string_view name) {
        return valueOrDefault(values, name) == "true";
    };
    DiscordChoices choices;
    choices.status = readDiscordStatus(valueOrDefault(values, setting::kDiscordStatus));
    choices.music = on(setting::kDiscordMusic);
    choices.video = on(setting::kDiscordVideo);
    choices.otherVideo = on(setting::kDiscordOtherVideo);
    choices.keepPaused = valueOrDefault(values, setting::kDiscordPaused) == "keep";
    choices.details = lineOf(values, setting::kDiscordDetails);
    choices.state = lineOf(values, setting::kDiscordState);
    choices.links = on(setting::kDiscordLinks);
    return choices;
}

DiscordOutput::DiscordOutput(std::string applicationId, DiscordChoices choices,
                             std::unique_ptr<DiscordTransport> transport, long pid,
                             DiscordSession::Report report, std::unique_ptr<HttpsGet> coverSearch)
    : m_choices(std::move(choices)), m_transport(std::move(transport)),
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

std::optional<std::string> DiscordOutput::show(const NowPlaying &nowPlaying, NowPlayingParts)
{
    std::optional<DiscordActivity> activity = discordActivityOf(nowPlaying, m_choices);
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
