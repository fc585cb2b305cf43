/*
 * Runs real HTTP exchanges against a peer on loopback and checks both ends: the bytes the peer
 * received, and the status and body the caller got. Two ways in are tested side by side:
 * httpGetBody takes a URL and fills a stream, while httpExchange takes a parsed target with ready
 * request bytes and also tells how it ended. Where a peer is used, it must exist first, because
 * its port goes into the URL. The later cases cover refusals, silence, truncated replies and the
 * cap on a reply's size.
 */
#include "core/httpexchange.h"
#include "core/httprequest.h"

#include "loopbackpeer.h"
#include "printing.h"
#include "refusingport.h"
#include "stopwatch.h"

#include <doctest.h>

#include <optional>
#include <string>

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// No Content-Length, so the body ends where the connection does.
const std::string kOkReply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<li>Title:Song\n";

// The host may carry credentials or stay empty, since it is joined to the port just as a typed
// setting would be.
std::string urlOf(const LoopbackPeer &peer, const std::string &host = "localhost")
{
    return currentlyPlayingUrl(host, peer.portText());
}

} // namespace

TEST_CASE("the request on the wire")
{
    // The expected Host value stands here without its port, which is known only once the peer runs
    // and is added in the comparison.
    const struct
    {
        const char *name;
        std::string host;
        std::string hostLine;
        std::string extraLine;
    } rows[] = {
        {"localhost", "localhost", "localhost", ""},
        {"an empty host goes to localhost", "", "localhost", ""},
        {"an address", "127.0.0.1", "127.0.0.1", ""},
        {"credentials are sent as basic authorization", "xbmc:s3cret@localhost", "localhost",
         "Authorization: Basic eGJtYzpzM2NyZXQ=\r\n"},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            // A fresh peer for each row, so its list of requests holds this row's request alone.
            LoopbackPeer peer(LoopbackPeer::Answer{kOkReply});
            std::string stream;
            REQUIRE(httpGetBody(urlOf(peer, row.host), stream));
            // Compared byte for byte and as the whole list: the order of the headers counts, and a
            // second request would fail the check. Credentials must show up only in the
            // Authorization line, not in Host.
            CHECK(peer.requests() ==
                  std::vector<std::string>{
                      "GET /xbmcCmds/xbmcHttp?command=getcurrentlyplaying HTTP/1.0\r\n"
                      "Host: " +
                      row.hostLine + ':' + peer.portText() + "\r\n" + row.extraLine +
                      "Keep-Alive: 300\r\n"
                      "Connection: keep-alive\r\n"
                      "User-Agent: Mozilla/4.0 (compatible; Synapse)\r\n"
                      "\r\n"});
        }
    }
}

TEST_CASE("the reply body arrives as sent, whatever the status")
{
    // The s suffix keeps the zero byte and what follows; a plain literal would end there on
    // becoming a string. The 0xff is not valid UTF-8, so a step that treats the body as text would
    // show.
    const std::string body = "<html>\r\n<li>Title:\xff\0Song\n</html>"s;
    LoopbackPeer peer(LoopbackPeer::Answer{"HTTP/1.1 404 Not Found\r\n\r\n" + body});

    std::string stream;
    // A 404 still counts as success here: the exchange worked, and the HTTP status is left to
    // callers of httpExchange.
    REQUIRE(httpGetBody(urlOf(peer), stream));
    CHECK(stream == body);

    const std::optional<HttpTarget> target = parseUrl(urlOf(peer));
    REQUIRE(target);
    const HttpReply reply = httpExchange(*target, requestBytes(*target), {});
    CHECK(reply.status == ExchangeStatus::Ok);
    CHECK(reply.httpStatus == 404);
    CHECK(reply.body == body);
}

TEST_CASE("the exchange sends the request exactly as given")
{
    LoopbackPeer peer(LoopbackPeer::Answer{kOkReply});
    const std::optional<HttpTarget> target = parseUrl(urlOf(peer));
    REQUIRE(target);
    // Holds a zero byte, has no Host line and uses another method and version, so an exchange that
    // adds, mends or cuts anything is found out. The length of 4 counts the brace, the zero byte,
    // the brace and the line feed.
    const std::string request = "POST /jsonrpc HTTP/1.1\r\nContent-Length: 4\r\n\r\n{\0}\n"s;

    const HttpReply reply = httpExchange(*target, request, {});
    CHECK(reply.status == ExchangeStatus::Ok);
    CHECK(reply.httpStatus == 200);
    CHECK(reply.body == "<li>Title:Song\n");
    CHECK(peer.requests() == std::vector<std::string>{request});
}

TEST_CASE("a port with leading zeros reaches the same port")
{
    LoopbackPeer peer(LoopbackPeer::Answer{kOkReply});
    std::string stream;
    // With a peer on port 50123 the URL says 0050123: the connection goes to 50123, while the Host
    // line repeats the zeros as typed.
    REQUIRE(httpGetBody(currentlyPlayingUrl("localhost", "00" + peer.portText()), stream));
    // Must stop the test on an empty list, because front() below needs an element.
    REQUIRE(peer.requests().size() == 1);
    CHECK(peer.requests().front().find("\r\nHost: localhost:00" + peer.portText() + "\r\n") !=
          std::string::npos);
}

TEST_CASE("failures")
{
    // Stands outside the loop because two rows take its port, and it must stay refusing while they
    // run.
    const RefusingPort refusing;
    // In the last row the URL starts with "localhost:", the refusing port and ":80". The first
    // colon ends the host, so the port reads as both numbers with a colon between them and names
    // no port at all.
    const struct
    {
        const char *name;
        std::string host;
        std::string port;
        // How the exchange ends, where the system's resolver does not decide it.
        std::optional<ExchangeStatus> status;
    } rows[] = {
        {"a refused connection", "127.0.0.1", refusing.portText(), ExchangeStatus::Refused},
        {"a host name that does not resolve", "no-such-host.invalid", "80",
         ExchangeStatus::HostNotFound},
        {"an empty port", "localhost", "", std::nullopt},
        {"a port that is no number and no service", "localhost", "eighty", std::nullopt},
        {"a colon in the host spoils the port", "localhost:" + refusing.portText(), "80",
         std::nullopt},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const std::string url = currentlyPlayingUrl(row.host, row.port);
            std::string stream = "left over from before";
            // The limit keeps a row from waiting long where the system's resolver takes its time.
            CHECK_FALSE(httpGetBody(url, stream, 2s));
            CHECK(stream.empty());

            const std::optional<HttpTarget> target = parseUrl(url);
            // Even a senseless port passes the URL rules, so the failure must come from the
            // exchange and not from parsing.
            REQUIRE(target);
            const HttpReply reply =
                httpExchange(*target, requestBytes(*target), {std::nullopt, 2s});
            CHECK_FALSE(reply.ok());
            if (row.status)
                CHECK(reply.status == *row.status);
            // Nothing was received in these rows, so neither an HTTP status nor a body may be
            // reported.
            CHECK(reply.httpStatus == 0);
            CHECK(reply.body.empty());
        }
    }
}

TEST_CASE("an encrypted scheme fails before any connection")
{
    // The peer would answer if asked, so the failure can only come from the scheme, and the empty
    // list shows that no request got out.
    LoopbackPeer peer(LoopbackPeer::Answer{kOkReply});
    std::string stream;
    CHECK_FALSE(httpGetBody(currentlyPlayingUrl("https://localhost", peer.portText()), stream));
    CHECK(peer.requests().empty());
}

TEST_CASE("a silent peer fails after the wait limit")
{
    using Then = LoopbackPeer::Answer::Then;
    // The head lacks its closing blank line and the connection stays open, so neither a complete
    // reply nor a close ends the wait; only the limit can.
    LoopbackPeer peer(LoopbackPeer::Answer{"HTTP/1.0 200 OK\r\n", Then::HoldOpen});
    std::string stream;
    const Stopwatch getting;
    CHECK_FALSE(httpGetBody(urlOf(peer), stream, 200ms));
    CHECK(getting.elapsed() <= 200ms + kWakeUpSlack);

    const std::optional<HttpTarget> target = parseUrl(urlOf(peer));
    REQUIRE(target);
    // A second clock, since each call has the full 200 ms to itself.
    const Stopwatch exchanging;
    CHECK(httpExchange(*target, requestBytes(*target), {std::nullopt, 200ms}).status ==
          ExchangeStatus::Silent);
    CHECK(exchanging.elapsed() <= 200ms + kWakeUpSlack);
}

TEST_CASE("a failure empties the stream")
{
    // Fifty bytes are announced and five come, so the end of the connection cannot pass for the
    // end of the body.
    LoopbackPeer peer(LoopbackPeer::Answer{"HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nshort"});
    std::string stream = "left over from before";
    CHECK_FALSE(httpGetBody(urlOf(peer), stream));
    // Both the old text and the five bytes that did arrive must be gone.
    CHECK(stream.empty());
}

TEST_CASE("a reply over the exchange's cap is refused, headers counted")
{
    const std::string body(100, 'x');
    // The cap holds however the end of the body is told.
    for (const std::string &reply : {"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n" + body,
                                     "HTTP/1.0 200 OK\r\n\r\n" + body}) {
        // Built for each reply, because the caps follow from its size. The first reply has 40
        // bytes of head and 100 of body: a cap of 140 passes, 139 and 100 fail. The second has 19
        // of head, so 119 passes while 118 and 100 fail.
        const struct
        {
            const char *name;
            std::size_t cap;
            bool ok;
        } rows[] = {
            {"a cap that the whole reply fills", reply.size(), true},
            {"one byte short", reply.size() - 1, false},
            {"room for the body but not the headers", body.size(), false},
        };
        for (const auto &row : rows) {
            // Captured values name the row in a failure message; the rows run in a single pass
            // here, without subcases.
            CAPTURE(reply.size());
            CAPTURE(row.name);
            LoopbackPeer peer(LoopbackPeer::Answer{reply});
            const std::optional<HttpTarget> target = parseUrl(urlOf(peer));
            REQUIRE(target);
            ExchangeLimits limits;
            limits.replyCap = row.cap;
            const HttpReply got = httpExchange(*target, requestBytes(*target), limits);
            CHECK(got.ok() == row.ok);
            // A refused reply hands over nothing, not even the part that fitted under the cap.
            CHECK(got.body == (row.ok ? body : ""));
        }
    }
}
