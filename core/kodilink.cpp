#include "core/kodilink.h"

#include "core/intervals.h"

#include <algorithm>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

std::string nameOf(const std::string &host, const std::string &port)
{
    const bool ipv6 = host.find(':') != std::string::npos;
    return "Kodi at " + (ipv6 ? '[' + host + ']' : host) + ':' + port;
}

} // namespace

KodiLink::Opened KodiLink::open(const std::vector<std::string> &hosts, const std::string &port,
                                std::optional<std::chrono::milliseconds> connectLimit,
                                CoverSource cover, const Wakeup *wakeup)
{
    Opened opened;
    for (const std::string &host : hosts) {
        TcpConnection::Opened connection = TcpConnection::open(host, port, connectLimit, wakeup);
        if (!connection.connection) {
            opened.error = connection.error;
            if (connection.error == ConnectError::Interrupted)
                break;
            continue;
        }
        opened.link.reset(new KodiLink(std::move(connection.connection), hosts, nameOf(host, port),
                                       std::move(cover)));
        std::vector<CycleOutcome> none;
        if (!opened.link->followStep(opened.link->m_session.start(Clock::now()), none))
            opened.link.reset();
        break;
    }
    return opened;
}

KodiLink::KodiLink(std::unique_ptr<TcpConnection> connection, std::vector<std::string> hosts,
                   std::string name, CoverSource cover)
    : m_connection(std::move(connection)), m_hosts(std::move(hosts)), m_name(name),
      m_session(std::move(name)), m_coverSource(std::move(cover))
{}

std::vector<CycleOutcome> KodiLink::serve()
{
    std::vector<CycleOutcome> outcomes;
    if (m_over)
        return outcomes;
    const std::optional<Clock::time_point> wakeAt = m_session.wakeAt();
    const auto limit =
        wakeAt ? std::max(std::chrono::milliseconds(0),
                          std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - Clock::now()))
               : std::chrono::milliseconds(kIdleWait);
    char buffer[16 * 1024];
    const Clock::time_point waited = Clock::now();
    const std::ptrdiff_t received = m_connection->receive(buffer, sizeof buffer, limit);
    if (received == TcpConnection::kInterrupted)
        return outcomes;
    if (received > 0) {
        followStep(
            m_session.received(std::string_view(buffer, std::size_t(received)), Clock::now()),
            outcomes);
    } else if (received == 0) {
        end(m_name + " closed the connection of its TCP interface", outcomes);
    } else if (Clock::now() - waited < limit) {
        end(m_name + "'s TCP interface broke off", outcomes);
    } else if (wakeAt) {
        followStep(m_session.wake(Clock::now()), outcomes);
    }
    // Else an hour without a word: nothing changed, and the link stays.
    return outcomes;
}

std::vector<CycleOutcome> KodiLink::command(CommandTicket ticket, const PlayerCommand &command)
{
    std::vector<CycleOutcome> outcomes;
    followStep(m_session.command(ticket, command, Clock::now()), outcomes);
    return outcomes;
}

std::vector<CommandResult> KodiLink::takeAnswered()
{
    return std::exchange(m_answered, {});
}

std::vector<CommandResult> KodiLink::abandonCommands(const std::string &why)
{
    std::vector<CommandResult> abandoned = takeAnswered();
    std::vector<CommandResult> unanswered = m_session.abandonCommands(why);
    abandoned.insert(abandoned.end(), unanswered.begin(), unanswered.end());
    return abandoned;
}

bool KodiLink::followStep(KodiSessionStep step, std::vector<CycleOutcome> &outcomes)
{
    m_answered.insert(m_answered.end(), step.answered.begin(), step.answered.end());
    if (step.nowPlaying) {
        step.nowPlaying->cover = m_covers.coverOf(*step.nowPlaying, m_coverSource);
        outcomes.push_back({std::move(step.nowPlaying), std::move(step.problem), {}, {}});
    }
    if (step.fault) {
        m_faulted = true;
        end(std::move(*step.fault), outcomes);
        return false;
    }
    if (!step.send.empty() && !m_connection->sendAll(step.send)) {
        end(m_name + "'s TCP interface broke off", outcomes);
        return false;
    }
    return true;
}

void KodiLink::end(std::string why, std::vector<CycleOutcome> &outcomes)
{
    std::vector<CommandResult> unanswered = m_session.abandonCommands(why);
    m_answered.insert(m_answered.end(), unanswered.begin(), unanswered.end());
    m_over = true;
    m_connection.reset();
    outcomes.push_back({NowPlaying{}, std::move(why), {}, {}});
}
