#include "core/kodisession.h"

#include "core/kodirpc.h"

#include <algorithm>
#include <iterator>

namespace {

// The notifications after which what plays may differ, as Kodi names them (quoted, since they
// are compared with the bytes of the value). Kodi 20.1 sends none of them, nor anything else,
// when a radio station's stream moves to its next song: its labels follow the stream's ICY
// StreamTitle within a second or two, silently, whether the stream is MP3 or Ogg. Hence the
// timer while a stream plays. A song that follows another in a playlist brings Player.OnAVStart
// and then, some 20 ms later, Player.OnPlay; an answer to the first may still name the song
// before, which the request after the second corrects.
constexpr std::string_view kChangeNotifications[] = {
    R"("Player.OnPlay")",  R"("Player.OnAVStart")", R"("Player.OnAVChange")",
    R"("Player.OnPause")", R"("Player.OnResume")",  R"("Player.OnStop")",
};
// Kodi is going: nothing plays any more, and its answers to come tell nothing (it answers null
// while it shuts down).
constexpr std::string_view kQuitNotification = R"("System.OnQuit")";

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipWhitespace(std::string_view text, std::size_t at)
{
    while (at < text.size() && isWhitespace(text[at]))
        ++at;
    return at;
}

// From the opening quote of a string to just after its closing one.
std::size_t afterString(std::string_view text, std::size_t at)
{
    for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\\')
            ++at;
    }
    return std::min(at + 1, text.size());
}

std::size_t afterValue(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return at;
    if (text[at] == '"')
        return afterString(text, at);
    if (text[at] != '{' && text[at] != '[') {
        while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' &&
               !isWhitespace(text[at]))
            ++at;
        return at;
    }
    int depth = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            at = afterString(text, at);
            continue;
        }
        ++at;
        if (c == '{' || c == '[')
            ++depth;
        else if ((c == '}' || c == ']') && --depth == 0)
            break;
    }
    return at;
}

// The two top-level members of a JSON-RPC object that tell what it is, as their JSON text.
struct RpcMembers
{
    std::optional<std::string_view> method;
    std::optional<std::string_view> id;
};

// Reads only the top level of an object that the splitter has already found to be JSON, so
// that each of a storm of notifications costs one quick pass and no parse. Names are compared
// as bytes: Kodi writes them plain, and an escaped name only makes a member unknown.
RpcMembers rpcMembersOf(std::string_view object)
{
    RpcMembers members;
    std::size_t at = 1;
    while (true) {
        at = skipWhitespace(object, at);
        if (at >= object.size() || object[at] != '"')
            break;
        const std::size_t nameEnd = afterString(object, at);
        const std::string_view name = object.substr(at, nameEnd - at);
        const std::size_t valueStart = skipWhitespace(object, skipWhitespace(object, nameEnd) + 1);
        const std::size_t valueEnd = afterValue(object, valueStart);
        const std::string_view value = object.substr(valueStart, valueEnd - valueStart);
        if (name == R"("method")")
            members.method = value;
        else if (name == R"("id")")
            members.id = value;
        at = skipWhitespace(object, valueEnd);
        if (at >= object.size() || object[at] != ',')
            break;
        ++at;
    }
    return members;
}

} // namespace

KodiSession::KodiSession(std::string kodi) : m_kodi(std::move(kodi)) {}

KodiSessionStep KodiSession::start(Clock::time_point now)
{
    KodiSessionStep step;
    m_askDue = true;
    askIfDue(now, step);
    return step;
}

KodiSessionStep KodiSession::received(std::string_view bytes, Clock::time_point now)
{
    KodiSessionStep step;
    if (m_over)
        return step;
    const std::optional<std::string> fault = m_splitter.feed(bytes, [&](std::string_view value) {
        if (!m_over)
            take(value, now, step);
    });
    if (fault) {
        m_over = true;
        step.send.clear();
        step.fault = m_kodi + " sent " + *fault;
        return step;
    }
    // Whatever this read held, it costs at most one request, sent once all of it is taken in.
    askIfDue(now, step);
    return step;
}

std::optional<KodiSession::Clock::time_point> KodiSession::wakeAt() const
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
    if (m_answerDeadline) {
        if (now >= *m_answerDeadline) {
            m_over = true;
            step.fault =
                m_kodi + " did not answer within " + std::to_string(kAnswerWait.count()) + " s";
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

void KodiSession::take(std::string_view value, Clock::time_point now, KodiSessionStep &step)
{
    // Kodi answers a batch with an array; we send nothing else, so an array is our answer, or one
    // to nothing we asked.
    if (value.front() == '[') {
        if (m_answerDeadline)
            takeAnswer(value, now, step);
        return;
    }
    const RpcMembers members = rpcMembersOf(value);
    if (members.method) {
        if (*members.method == kQuitNotification) {
            m_over = true;
            step.nowPlaying = NowPlaying{};
            step.problem.clear();
        } else if (std::find(std::begin(kChangeNotifications), std::end(kChangeNotifications),
                             *members.method) != std::end(kChangeNotifications)) {
            m_askDue = true;
            m_confirmAt = now + kConfirmDelay;
        }
        return;
    }
    // A single answer is ours only as the error for the batch as a whole, whose id Kodi could not
    // read; any other id answers something we never asked.
    if (m_answerDeadline && (!members.id || *members.id == "null"))
        takeAnswer(value, now, step);
}

void KodiSession::takeAnswer(std::string_view value, Clock::time_point now, KodiSessionStep &step)
{
    m_answerDeadline.reset();
    KodiReading reading = readKodiAnswer(value, m_kodi);
    const bool streamPlays =
        reading.internetStream && reading.nowPlaying->playback == Playback::Playing;
    step.nowPlaying = std::move(reading.nowPlaying);
    step.problem = std::move(reading.problem);
    if (streamPlays)
        m_streamAskAt = now + kStreamAskInterval;
}

void KodiSession::askIfDue(Clock::time_point now, KodiSessionStep &step)
{
    if (m_over || !m_askDue || m_answerDeadline)
        return;
    if (m_lastAsk && now < *m_lastAsk + kShortestAskGap)
        return;
    step.send.append(kodiBatchRequest());
    m_askDue = false;
    m_lastAsk = now;
    m_answerDeadline = now + kAnswerWait;
    m_streamAskAt.reset();
}
