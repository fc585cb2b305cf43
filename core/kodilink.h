#pragma once

#include "core/cover.h"
#include "core/kodisession.h"
#include "core/pollcycle.h"
#include "core/tcpconnection.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Wakeup;

// The connection to one Kodi's TCP interface that the poller keeps open between cycles. Kodi
// tells every client of each change there, so the link asks what plays only then, at once, and
// nothing while nothing happens.
class KodiLink
{
public:
    struct Opened
    {
        std::unique_ptr<KodiLink> link;             // null when no host took the connection
        ConnectError error = ConnectError::Refused; // the last host's, when none did
    };

    // Connects to the first of the hosts that takes the connection on the port, and sends the
    // first question. `cover` tells where the pictures of what it plays are.
    static Opened open(const std::vector<std::string> &hosts, const std::string &port,
                       std::optional<std::chrono::milliseconds> connectLimit, CoverSource cover,
                       const Wakeup *wakeup);

    // Waits for Kodi, or for the session's next timer, until the wakeup is raised, and tells
    // what came of it. Once the link is over, it tells "nothing plays" and why, and no more.
    std::vector<CycleOutcome> serve();
    bool over() const { return m_over; }
    // Over because Kodi sent what it never sends (bytes that are not its JSON, a value too
    // large, no answer in time), not because it went.
    bool faulted() const { return m_faulted; }

    // Sends the command to Kodi; its answer comes from a later serve(), in takeAnswered(). What
    // plays changes only if the connection breaks.
    std::vector<CycleOutcome> command(CommandTicket ticket, const PlayerCommand &command);
    // The commands answered since the last call, or that will get no answer.
    std::vector<CommandResult> takeAnswered();
    // Fails the commands still unanswered with `why`: the link is dropped.
    std::vector<CommandResult> abandonCommands(const std::string &why);

    // "Kodi at host:port", of the host that took the connection.
    const std::string &name() const { return m_name; }
    // The hosts it was opened with: which Kodi it follows.
    const std::vector<std::string> &hosts() const { return m_hosts; }

private:
    KodiLink(std::unique_ptr<TcpConnection> connection, std::vector<std::string> hosts,
             std::string name, CoverSource cover);
    // Does what a step of the session says; false when the link is over.
    bool followStep(KodiSessionStep step, std::vector<CycleOutcome> &outcomes);
    void end(std::string why, std::vector<CycleOutcome> &outcomes);

    std::unique_ptr<TcpConnection> m_connection;
    std::vector<std::string> m_hosts;
    std::string m_name;
    KodiSession m_session;
    CoverSource m_coverSource;
    CoverFinder m_covers;
    std::vector<CommandResult> m_answered;
    bool m_over = false;
    bool m_faulted = false;
};
