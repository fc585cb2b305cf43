#include "hostilepeers.h"

using namespace std::chrono_literals;

namespace {

// Long enough for silence to be the only way a row can end in failure by time.
constexpr std::chrono::milliseconds kPatient = 30s;
// The rows that end in silence wait this long. A poller keeps its limits for the next exchange,
// which the well-behaved peer must answer within it even on a loaded machine (under Wine,
// beside two busy loops, it once took more than 200 ms).
constexpr std::chrono::milliseconds kBrief = 1s;

std::string statusAndHeaders(std::string_view headers = {})
{
    return "HTTP/1.0 200 OK\r\n" + std::string(headers) + "\r\n";
}

std::string chunked(std::string_view chunks)
{
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(chunks);
}

std::string repeated(std::string_view piece, std::size_t times)
{
    std::string bytes;
    bytes.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        bytes += piece;
    return bytes;
}

std::string binaryGarbage()
{
    std::string bytes;
    for (int i = 0; i < 4096; ++i)
        bytes += char((i * 131 + 7) % 256);
    bytes += std::string("\xc3\x28\xa0\xa1\xe2\x28\xa1\xf0\x28\x8c\xbc\xff\xfe\0\0", 15);
    return bytes;
}

} // namespace

std::string withLength(std::string_view body)
{
    return statusAndHeaders("Content-Length: " + std::to_string(body.size()) + "\r\n") +
           std::string(body);
}

const std::vector<HostilePeer> &hostilePeers()
{
    using Target = HostilePeer::Target;
    using Then = LoopbackPeer::Answer::Then;
    using enum ExchangeStatus;
    const std::string mebibyte(1024 * 1024, 'x');
    const std::string longLine = "<li>Title:" + std::string(200 * 1024, 's');
    const std::string goodBody = "<html>\n<li>Artist:Band\n<li>Title:Song\n";

    static const std::vector<HostilePeer> rows = {
        {"a well-behaved peer is read whole", Target::Peer, withLength(goodBody), Then::Close,
         kPatient, Ok, goodBody},
        {"a refused connection fails", Target::Refused, "", Then::Close, kPatient, Refused, ""},
        {"a host name nobody can resolve fails", Target::Unresolvable, "", Then::Close, kPatient,
         HostNotFound, ""},
        {"a peer that accepts and stays silent fails at the wait limit", Target::Peer, "",
         Then::HoldOpen, kBrief, Silent, ""},
        {"a peer that closes without a word fails", Target::Peer, "", Then::Close, kPatient, Broken,
         ""},
        {"a close inside the status line fails", Target::Peer, "HTTP/1.0 20", Then::Close, kPatient,
         Broken, ""},
        {"a close inside a header line fails", Target::Peer, "HTTP/1.0 200 OK\r\nContent-Ty",
         Then::Close, kPatient, Broken, ""},
        {"a close before the empty line that ends the headers fails", Target::Peer,
         "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n", Then::Close, kPatient, Broken, ""},
        {"a close inside a body of announced length fails", Target::Peer,
         statusAndHeaders("Content-Length: 100\r\n") + "short", Then::Close, kPatient, Broken, ""},
        {"silence inside a body of announced length fails at the wait limit", Target::Peer,
         statusAndHeaders("Content-Length: 100\r\n") + "short", Then::HoldOpen, kBrief, Silent, ""},
        {"a body of announced length ends the reply though the peer stays", Target::Peer,
         withLength("<li>Title:Song"), Then::HoldOpen, kBrief, Ok, "<li>Title:Song"},
        {"a body without length that the peer leaves open fails at the wait limit", Target::Peer,
         statusAndHeaders() + "<li>Title:Song", Then::HoldOpen, kBrief, Silent, ""},
        {"a close inside a chunk fails", Target::Peer, chunked("a\r\n<li>Ti"), Then::Close,
         kPatient, Broken, ""},
        {"a close between chunks fails", Target::Peer, chunked("4\r\n<li>\r\n"), Then::Close,
         kPatient, Broken, ""},
        {"a chunk size that is no number fails", Target::Peer,
         chunked("zz\r\n<li>Title:Song\r\n0\r\n\r\n"), Then::Close, kPatient, Broken, ""},
        {"a chunk size beyond 64 bits fails", Target::Peer,
         chunked("10000000000000000\r\n<li>Title:Song\r\n0\r\n\r\n"), Then::Close, kPatient, Broken,
         ""},
        {"a chunk size of all 64 bits set fails", Target::Peer,
         chunked("ffffffffffffffff\r\n<li>Title:Song\r\n0\r\n\r\n"), Then::Close, kPatient, Broken,
         ""},
        {"a chunk size that fits 64 bits but not the cap fails", Target::Peer,
         chunked("7fffffffffffffff\r\n<li>Title:Song\r\n0\r\n\r\n"), Then::Close, kPatient, Broken,
         ""},
        {"sound chunks still arrive whole", Target::Peer,
         chunked("4\r\n<li>\r\nA;ext=1\r\nTitle:Song\r\n0\r\n\r\n"), Then::Close, kPatient, Ok,
         "<li>Title:Song"},
        {"a negative Content-Length counts as none and the body runs to the close", Target::Peer,
         statusAndHeaders("Content-Length: -5\r\n") + "<li>Title:Song", Then::Close, kPatient, Ok,
         "<li>Title:Song"},
        {"a Content-Length that is no number counts as none", Target::Peer,
         statusAndHeaders("Content-Length: lots\r\n") + "<li>Title:Song", Then::Close, kPatient, Ok,
         "<li>Title:Song"},
        {"a Content-Length beyond the cap fails before any body", Target::Peer,
         statusAndHeaders("Content-Length: 9223372036854775807\r\n") + "<li>", Then::HoldOpen,
         kPatient, Broken, ""},
        {"a Content-Length beyond 64 bits fails like any length beyond the cap", Target::Peer,
         statusAndHeaders("Content-Length: 99999999999999999999\r\n") + "<li>", Then::Close,
         kPatient, Broken, ""},
        {"endless interim replies fail at the cap", Target::Peer, "HTTP/1.1 100 Continue\r\n\r\n",
         Then::Repeat, kPatient, Broken, ""},
        {"an endless status line fails at the cap", Target::Peer, "HTTP/1.1 200 OOOOOOOOOOOOOOOO",
         Then::Repeat, kPatient, Broken, ""},
        {"a 10 MB body without length fails at the cap", Target::Peer,
         statusAndHeaders() + repeated(mebibyte, 10), Then::Close, kPatient, Broken, ""},
        {"a 10 MB body of announced length fails at the cap", Target::Peer,
         withLength(repeated(mebibyte, 10)), Then::Close, kPatient, Broken, ""},
        {"a 10 MB body in chunks fails at the cap", Target::Peer,
         chunked(repeated("100000\r\n" + mebibyte + "\r\n", 10) + "0\r\n\r\n"), Then::Close,
         kPatient, Broken, ""},
        {"one line of 200 kB is read whole", Target::Peer, withLength(longLine), Then::Close,
         kPatient, Ok, longLine},
        {"binary garbage with zero bytes is a body like any other", Target::Peer,
         withLength(binaryGarbage()), Then::Close, kPatient, Ok, binaryGarbage()},
        {"binary garbage in place of a status line is the body, up to the close", Target::Peer,
         std::string("\xff\0\xc3(\n\0\xfe", 7), Then::Close, kPatient, Ok,
         std::string("\xff\0\xc3(\r\n\0\xfe", 8), 0},
    };
    return rows;
}

HostileStage::HostileStage(const HostilePeer &row, const std::string &goodReply)
    : m_target(row.target),
      m_peer([usesPeer = row.target == HostilePeer::Target::Peer, answer = row.answer,
              then = row.then, goodReply](int connection, const std::string &) {
          return usesPeer && connection == 0 ? LoopbackPeer::Answer{answer, then}
                                             : LoopbackPeer::Answer{goodReply};
      })
{}

std::string HostileStage::host() const
{
    return m_target == HostilePeer::Target::Unresolvable ? "no-such-host.invalid" : "127.0.0.1";
}

std::string HostileStage::port() const
{
    switch (m_target) {
    case HostilePeer::Target::Peer:
        return m_peer.portText();
    case HostilePeer::Target::Refused:
        return m_refusing.portText();
    case HostilePeer::Target::Unresolvable:
        break;
    }
    return "80";
}
