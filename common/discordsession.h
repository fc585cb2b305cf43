#pragma once

#include "common/discordactivity.h"
#include "common/discordtransport.h"

#include <functional>
#include <map>
#include <set>

// Looks for Discord, keeps the connection, and keeps Discord showing the activity it is given,
// within Discord's limit of one update per 15 s. It never waits itself: the caller runs it on a
// thread of its own and waits on the stream, or the transport, until the moment it is told.
class DiscordSession
{
public:
    using Clock = DiscordStream::Clock;
    // Writes one line for standard error.
    using Report = std::function<void(const std::string &line)>;

    DiscordSession(std::string applicationId, long pid, DiscordTransport &transport, Report report);

    // What Discord should show from `now` on; none to show nothing. The first activity of a new
    // item waits a moment for the item's course, which Kodi tells a little later; a clear, or the
    // same item without its bar, waits a moment for the next item, which may follow at once.
    void want(std::optional<DiscordActivity> activity, Clock::time_point now);

    // Does what is due at `now`: looks for Discord, reads and answers what it sent, sends the
    // activity. Returns when it must run again at the latest; sooner when the stream has
    // something or want() was called.
    Clock::time_point step(Clock::time_point now);

    // The connection, while there is one.
    DiscordStream *stream() const { return m_stream.get(); }

private:
    enum class State
    {
        Absent,
        Handshaking,
        Ready,
        Refused
    };

    void connect(Clock::time_point now);
    // Reads and handles every whole frame; false once the connection was dropped.
    bool readFrames(Clock::time_point now);
    bool handle(const DiscordFrame &frame, Clock::time_point now);
    void send(DiscordOpcode opcode, std::string_view payload, Clock::time_point now);
    // Closes the connection and looks again later; `problem` goes out once, when given.
    void drop(Clock::time_point now, const std::string &problem = {});
    void refuse(const std::string &message);
    void reportOnce(const std::string &line);

    std::string m_applicationId;
    long m_pid;
    DiscordTransport &m_transport;
    Report m_report;

    State m_state = State::Absent;
    std::unique_ptr<DiscordStream> m_stream;
    std::string m_received;
    Clock::time_point m_nextLook{};
    Clock::time_point m_handshakeDeadline{};
    std::optional<DiscordActivity> m_wanted;
    Clock::time_point m_courseWaitEnd{}; // of the item wanted
    Clock::time_point m_settleEnd{};     // of the last clear or bar lost
    std::optional<DiscordActivity> m_shown;
    std::optional<Clock::time_point> m_lastUpdate;
    unsigned long long m_nonce = 0;
    std::set<std::string> m_reported;
};
