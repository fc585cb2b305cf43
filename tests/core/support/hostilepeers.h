#pragma once

// Peers that misbehave on purpose, as one table that every way of asking a media center runs
// through: each row must end in a clean success or failure of the expected kind, and leave the
// next exchange with the same peer working.

#include "loopbackpeer.h"
#include "refusingport.h"

#include "core/httpexchange.h"

#include <chrono>
#include <string>
#include <vector>

struct HostilePeer
{
    enum class Target
    {
        Peer,         // the scripted peer, which gives `answer` on its first connection
        Refused,      // a loopback port where nobody listens
        Unresolvable, // a name the resolver can never know
    };

    std::string name;
    Target target = Target::Peer;
    std::string answer;
    LoopbackPeer::Answer::Then then = LoopbackPeer::Answer::Then::Close;
    std::chrono::milliseconds waitLimit;
    ExchangeStatus expectedStatus;
    std::string expectedBody;     // the HTTP body of a row that succeeds
    int expectedHttpStatus = 200; // of a row that succeeds; 0 when the reply has no status line
};

// Built once: doctest runs a test case again for each of its subcases.
const std::vector<HostilePeer> &hostilePeers();

// One row's stage: where to send the row's exchange, and the peer, which gives the row's answer
// on its first connection and `goodReply` after it (rows that never reach it get only that).
class HostileStage
{
public:
    HostileStage(const HostilePeer &row, const std::string &goodReply);

    std::string host() const;
    std::string port() const;
    LoopbackPeer &peer() { return m_peer; }

private:
    const HostilePeer::Target m_target;
    const RefusingPort m_refusing;
    LoopbackPeer m_peer;
};

// An HTTP/1.0 reply of status 200 that announces the length of `body`.
std::string withLength(std::string_view body);
