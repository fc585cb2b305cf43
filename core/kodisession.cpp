#include "core/kodisession.h"

#include "core/kodirpc.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

namespace {

// The notifications after which what plays may differ. Kodi 20.1 sends none of them, nor
// anything else, when a radio station's stream moves to its next song: its labels follow the
// stream's ICY StreamTitle within a second or two, silently, whether the stream is MP3 or Ogg.
// Hence the timer while a stream plays. A song that follows another in a playlist brings
// Player.OnAVStart and then, some 20 ms later, Player.OnPlay; an answer to the first may still
// name the song before, which the request after the second corrects.
// A seek or another speed changes only the position. Right after a seek Kodi 20.1 may still tell
// the position before it; the second request, a moment later, tells the new one. A new volume
// changes only what MPRIS shows of it.
constexpr std::string_view kChangeNotifications[] = {
    "Player.OnPlay",         "Player.OnAVStart", "Player.OnAVChange",
    "Player.OnPause",        "Player.OnResume",  "Player.OnStop",
    "Player.OnSpeedChanged", "Player.OnSeek",    "Application.OnVolumeChanged",
};
// Kodi is going: nothing plays any more, and its answers to come tell nothing (it answers null
// while it shuts down).
constexpr std::string_view kQuitNotification = "System.OnQuit";

} // namespace

KodiSession::KodiSession(std::string kodi) : m_kodi(std::move(kodi)) {}

KodiSessionStep KodiSession::start(Clock::time_point now)
{
    KodiSessionStep step;
    m_askDue = true;
    m_changedAt = now;
    askIfDue(now, step);
    return step;
}

KodiSessionStep KodiSession::received(std::string_view bytes, Clock::time_point now)
{
    KodiSessionStep step;
    if (m_over)
        return step;
    const std::optional<std::string> fault =
        m_splitter.feed(bytes, [&](std::string_view, const nlohmann::json &value) {
            if (!m_over)
                readMessage(value, now, step);
        });
    if (fault) {
        m_over = true;
        step.send.clear();
        step.fault = m_kodi + " sent " + *fault;
        std::vector<CommandResult> abandoned = abandonCommands(*step.fault);
        step.answered.insert(step.answered.end(), abandoned.begin(), abandoned.end());
        return step;
    }
    // Whatever this read held, it costs at most one request, sent once all of it is taken in.
    askIfDue(now, step);
    return step;
}

std::optional<KodiSession::Clock::time_point> KodiSession::wakeAt() const
{
    std::optional<Clock::time_point> at = askAt();
    if (m_over)
        return at;
    for (const auto &[ticket, sent] : m_commands)
        at = at ? std::min(*at, sent.deadline) : sent.deadline;
    return at;
}

std::optional<KodiSession::Clock::time_point> KodiSession::askAt() const
{
    if (m_over)
        return std::nullopt;
    if (m_answerDeadline)
        return m_answerDeadline;
    if (m_askDue && m_lastAsk)
        return *m_lastAsk + kShortestAskGap;
    if (m_streamAskAt && m_confirmAt)
        return std::min(*m_streamAskAt, *m_confirmAt);
    return m_streamAskAt ? m_streamAskAt : m_confirmAt;
}

KodiSessionStep KodiSession::wake(Clock::time_point now)
{
    KodiSessionStep step;
    if (m_over)
        return step;
    expireCommands(now, step);
    if (m_answerDeadline) {
        if (now >= *m_answerDeadline) {
            m_over = true;
            step.fault =
                m_kodi + " did not answer within " + std::to_string(kAnswerWait.count()) + " s";
            std::vector<CommandResult> abandoned = abandonCommands(*step.fault);
            step.answered.insert(step.answered.end(), abandoned.begin(), abandoned.end());
        }
        return step;
    }
    for (std::optional<Clock::time_point> *askAt : {&m_streamAskAt, &m_confirmAt}) {
        if (*askAt && now >= **askAt) {
            askAt->reset();
            m_askDue = true;
        }
    }
    askIfDue(now, step);
    return step;
}

void KodiSession::readMessage(const nlohmann::json &value, Clock::time_point now,
                              KodiSessionStep &step)
{
    // Kodi answers a batch with an array; we send nothing else, so an array is our answer, or one
    // to nothing we asked.
    if (value.is_array()) {
        if (m_answerDeadline)
            takeAnswer(value, now, step);
        return;
    }
    if (const auto method = value.find("method"); method != value.end()) {
        if (!method->is_string())
            return;
        const auto &name = method->get_ref<const std::string &>();
        if (name == kQuitNotification) {
            m_over = true;
            step.nowPlaying = NowPlaying{};
            step.problem.clear();
            std::vector<CommandResult> abandoned = abandonCommands(m_kodi + " quit");
            step.answered.insert(step.answered.end(), abandoned.begin(), abandoned.end());
        } else if (std::find(std::begin(kChangeNotifications), std::end(kChangeNotifications),
                             name) != std::end(kChangeNotifications)) {
            m_askDue = true;
            m_confirmAt = now + kConfirmDelay;
            m_changedAt = now;
        }
        return;
    }
    // A single answer is a command's, by its id, or the error for the batch as a whole, whose id
    // Kodi could not read; any other id answers something we never asked.
    const auto id = value.find("id");
    if (id != value.end() && id->is_number_unsigned()) {
        const std::uint64_t number = id->get<std::uint64_t>();
        const auto sent = number <= std::numeric_limits<CommandTicket>::max()
                              ? m_commands.find(CommandTicket(number))
                              : m_commands.end();
        if (sent != m_commands.end()) {
            step.answered.push_back(
                {sent->first, kodiCommandFailure(value, m_kodi, sent->second.control)});
            m_commands.erase(sent);
        }
        return;
    }
    if (m_answerDeadline && (id == value.end() || id->is_null()))
        takeAnswer(value, now, step);
}

void KodiSession::takeAnswer(const nlohmann::json &value, Clock::time_point now,
                             KodiSessionStep &step)
{
    m_answerDeadline.reset();
    if (m_awaitingAlbum) {
        KodiReading reading = std::move(*m_awaitingAlbum);
        m_awaitingAlbum.reset();
        m_albums.keep(m_kodi, *reading.libraryAlbum, readKodiAlbumAnswer(value));
        takeAlbumIds(reading, *m_albums.known(m_kodi, *reading.libraryAlbum));
        tell(std::move(reading), now, step);
        return;
    }
    // The position is Kodi's as of now, when its answer is read.
    KodiReading reading = readKodiAnswer(value, m_kodi, Progress::Clock::now());
    if (reading.libraryAlbum) {
        if (const MusicBrainzIds *ids = m_albums.known(m_kodi, *reading.libraryAlbum)) {
            takeAlbumIds(reading, *ids);
        } else {
            ask(kodiAlbumRequest(*reading.libraryAlbum), now, step);
            m_awaitingAlbum = std::move(reading);
            return;
        }
    }
    tell(std::move(reading), now, step);
}

void KodiSession::tell(KodiReading reading, Clock::time_point now, KodiSessionStep &step)
{
    const bool streamPlays =
        reading.internetStream && reading.nowPlaying->playback == Playback::Playing;
    const std::optional<Progress> &progress = reading.nowPlaying->progress;
    const bool yetToSettle = reading.nowPlaying->playback == Playback::Playing && progress &&
                             progress->position < kSteadyPosition;
    step.nowPlaying = std::move(reading.nowPlaying);
    step.problem = std::move(reading.problem);
    m_player = reading.player;
    if (streamPlays)
        m_streamAskAt = now + kStreamAskInterval;
    if (yetToSettle && now < m_changedAt + kStartWatch && !m_confirmAt)
        m_confirmAt = now + kConfirmDelay;
}

void KodiSession::askIfDue(Clock::time_point now, KodiSessionStep &step)
{
    if (m_over || !m_askDue || m_answerDeadline)
        return;
    if (m_lastAsk && now < *m_lastAsk + kShortestAskGap)
        return;
    ask(kodiBatchRequest(), now, step);
    m_askDue = false;
    m_lastAsk = now;
    m_streamAskAt.reset();
}

void KodiSession::ask(std::string_view request, Clock::time_point now, KodiSessionStep &step)
{
    step.send.append(request);
    m_answerDeadline = now + kAnswerWait;
}

KodiSessionStep KodiSession::command(CommandTicket ticket, const PlayerCommand &command,
                                     Clock::time_point now)
{
    KodiSessionStep step;
    if (m_over) {
        step.answered.push_back({ticket, m_kodi + " is no longer followed on its TCP interface"});
        return step;
    }
    std::optional<std::string> request = kodiCommandRequest(command, m_player, ticket);
    if (!request) {
        step.answered.push_back({ticket, kodiPlaysNothing(m_kodi, command.control)});
        return step;
    }
    step.send = std::move(*request);
    m_commands[ticket] = {command.control, now + kAnswerWait};
    return step;
}

std::vector<CommandResult> KodiSession::abandonCommands(const std::string &why)
{
    std::vector<CommandResult> abandoned;
    for (const auto &[ticket, sent] : m_commands) {
        abandoned.push_back(
            {ticket, why + " before it answered " + std::string(kodiMethodOf(sent.control))});
    }
    m_commands.clear();
    return abandoned;
}

void KodiSession::expireCommands(Clock::time_point now, KodiSessionStep &step)
{
    for (auto sent = m_commands.begin(); sent != m_commands.end();) {
        if (now < sent->second.deadline) {
            ++sent;
            continue;
        }
        step.answered.push_back({sent->first, m_kodi + " did not answer " +
                                                  std::string(kodiMethodOf(sent->second.control)) +
                                                  " within " + std::to_string(kAnswerWait.count()) +
                                                  " s"});
        sent = m_commands.erase(sent);
    }
}
