#include "common/discordsession.h"

#include "core/intervals.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

constexpr std::string_view kPrefix = "quillcast: --discord: ";
// Discord closes with these codes when it does not take the application id.
constexpr int kFirstRefusalCode = 4000;
constexpr int kLastRefusalCode = 4005;

// Discord's own words, fit for one line: printable ASCII, and not too long.
std::string printable(const Json &message)
{
    if (!message.is_string())
        return "no reason given";
    constexpr std::size_t kLongest = 200;
    const std::string text = message.get<std::string>();
    std::string shown;
    for (const char c : std::string_view(text).substr(0, kLongest))
        shown.push_back(c >= ' ' && c <= '~' ? c : '?');
    return text.size() > kLongest ? shown + "..." : shown;
}

const Json &field(const Json &object, const char *name)
{
    static const Json none;
    const auto found = object.find(name);
    return found == object.end() ? none : *found;
}

} // namespace

DiscordSession::DiscordSession(std::string applicationId, long pid, DiscordTransport &transport,
                               Report report)
    : m_applicationId(std::move(applicationId)), m_pid(pid), m_transport(transport),
      m_report(std::move(report))
{}

void DiscordSession::want(std::optional<DiscordActivity> activity, Clock::time_point now)
{
    const bool sameItem = sameItemOnDiscord(activity, m_wanted);
    if (!sameItem)
        m_courseWaitEnd = now + kDiscordCourseWait;
    const bool barLost =
        sameItem && activity && m_wanted && m_wanted->startMs && !activity->startMs;
    if ((!activity && m_wanted) || barLost)
        m_settleEnd = now + kDiscordSettleWait;
    m_wanted = std::move(activity);
}

DiscordSession::Clock::time_point DiscordSession::step(Clock::time_point now)
{
    // Nothing is due within this long while there is nothing to wait for.
    const Clock::time_point later = now + std::chrono::hours(1);
    if (m_state == State::Refused)
        return later;
    if (!m_stream) {
        if (now < m_nextLook)
            return m_nextLook;
        connect(now);
        if (!m_stream)
            return m_nextLook;
    }
    if (!readFrames(now))
        return m_state == State::Refused ? later : m_nextLook;
    if (m_state == State::Handshaking) {
        if (now < m_handshakeDeadline)
            return m_handshakeDeadline;
        drop(now, "no answer to the handshake within 5 s: what listens there is not Discord");
        return m_nextLook;
    }
    if (sameOnDiscord(m_wanted, m_shown))
        return later;
    // What would only take from the item shown may be a change of item under way: the next item
    // is not to wait 15 s behind it.
    if (now < m_settleEnd && (!m_wanted || sameItemOnDiscord(m_wanted, m_shown)))
        return m_settleEnd;
    // Sent without its bar, a new item would show none until the next update, 15 s on.
    if (m_wanted && m_wanted->courseToCome && !sameItemOnDiscord(m_wanted, m_shown) &&
        now < m_courseWaitEnd)
        return m_courseWaitEnd;
    if (m_lastUpdate && now < *m_lastUpdate + kDiscordUpdateGap)
        return *m_lastUpdate + kDiscordUpdateGap;
    // Each command has a nonce of its own, by which Discord's answer names it.
    send(DiscordOpcode::Frame, setActivityCommand(m_wanted, m_pid, std::to_string(++m_nonce)), now);
    if (m_stream) {
        m_shown = m_wanted;
        m_lastUpdate = now;
    }
    return m_stream ? later : m_nextLook;
}

void DiscordSession::connect(Clock::time_point now)
{
    m_nextLook = now + kDiscordLookInterval;
    m_stream = m_transport.connect();
    if (!m_stream)
        return;
    m_state = State::Handshaking;
    m_handshakeDeadline = now + kDiscordHandshakeWait;
    m_received.clear();
    const Json handshake = {{"v", 1}, {"client_id", m_applicationId}};
    send(DiscordOpcode::Handshake, handshake.dump(), now);
}

bool DiscordSession::readFrames(Clock::time_point now)
{
    DiscordRead read = m_stream->read();
    m_received.append(read.bytes);
    for (;;) {
        auto taken = takeDiscordFrame(m_received);
        if (std::holds_alternative<DiscordFrameNeedsMore>(taken))
            break;
        if (const auto *fault = std::get_if<std::string>(&taken)) {
            drop(now, "Discord's socket sent " + *fault + "; closed, looking again in 10 s");
            return false;
        }
        if (!handle(std::get<DiscordFrame>(taken), now))
            return false;
    }
    // Every frame that came before the end counts: Discord's close frame tells why it closed.
    if (read.ended) {
        drop(now, m_state == State::Ready
                      ? "Discord closed the connection; looking for it again every 10 s"
                      : "");
        return false;
    }
    return true;
}

bool DiscordSession::handle(const DiscordFrame &frame, Clock::time_point now)
{
    switch (frame.opcode) {
    case DiscordOpcode::Ping:
        send(DiscordOpcode::Pong, frame.payload, now);
        return m_stream != nullptr;
    case DiscordOpcode::Pong:
        return true;
    case DiscordOpcode::Handshake:
        break;
    case DiscordOpcode::Frame:
    case DiscordOpcode::Close: {
        const Json message = Json::parse(frame.payload, nullptr, false);
        if (!message.is_object())
            break;
        if (frame.opcode == DiscordOpcode::Close) {
            const Json &code = field(message, "code");
            if (code.is_number_integer() && code.get<long long>() >= kFirstRefusalCode &&
                code.get<long long>() <= kLastRefusalCode) {
                refuse(printable(field(message, "message")));
                return false;
            }
            drop(now, m_state == State::Ready ? "Discord closed the connection (" +
                                                    printable(field(message, "message")) +
                                                    "); looking for it again every 10 s"
                                              : "");
            return false;
        }
        const Json &event = field(message, "evt");
        if (event == "READY" && m_state == State::Handshaking) {
            m_state = State::Ready;
            // A new connection shows nothing, and takes an update at once.
            m_shown.reset();
            m_lastUpdate.reset();
            m_reported.clear();
            m_report(std::string(kPrefix) + "Discord reached; it shows what plays");
        } else if (event == "ERROR") {
            const Json &data = field(message, "data");
            const Json &code = data.is_object() ? field(data, "code") : Json();
            const Json &command = field(message, "cmd");
            reportOnce(std::string(kPrefix) + "Discord answered " +
                       (command.is_string() ? printable(command) : std::string("a command")) +
                       " with error " + (code.is_number_integer() ? code.dump() : "?") + ": " +
                       printable(data.is_object() ? field(data, "message") : Json()));
        }
        return true;
    }
    }
    drop(now, frame.opcode == DiscordOpcode::Handshake
                  ? "Discord's socket sent a handshake, which only Discord's clients send; "
                    "closed, looking again in 10 s"
                  : "Discord's socket sent bytes that are not a JSON object; closed, looking "
                    "again in 10 s");
    return false;
}

void DiscordSession::send(DiscordOpcode opcode, std::string_view payload, Clock::time_point now)
{
    if (!m_stream->write(discordFrameBytes(opcode, payload))) {
        drop(now, m_state == State::Ready
                      ? "Discord closed the connection; looking for it again every 10 s"
                      : "");
    }
}

void DiscordSession::drop(Clock::time_point now, const std::string &problem)
{
    m_stream.reset();
    m_state = State::Absent;
    m_nextLook = now + kDiscordLookInterval;
    if (!problem.empty())
        reportOnce(std::string(kPrefix) + problem);
}

void DiscordSession::refuse(const std::string &message)
{
    m_stream.reset();
    m_state = State::Refused;
    m_report(std::string(kPrefix) + "Discord refused the application id " + m_applicationId + " (" +
             message +
             "): copy the Application ID of your application from Discord's developer portal, "
             "https://discord.com/developers/applications; nothing more is sent to Discord");
}

void DiscordSession::reportOnce(const std::string &line)
{
    if (m_reported.insert(line).second)
        m_report(line);
}
