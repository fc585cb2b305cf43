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
                             DiscordSession::Report report)
    : m_choices(std::move(choices)), m_transport(std::move(transport)),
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
    std::optional<DiscordActivity> activity = discordActivityOf(nowPlaying, m_choices);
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
