// XBMC's exchange and poll cycle against the table of hostile peers.

#include "hostilepeers.h"
#include "printing.h"
#include "stopwatch.h"

#include "core/httprequest.h"
#include "core/replyreader.h"
#include "core/replytext.h"
#include "fakeprobe.h"
#include "synccycle.h"
#include "wholebody.h"

#include <doctest.h>

#include <charconv>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Without its line feeds this makes three lines, and the poll cycle shows it as "Band - Song".
const std::string kGoodBody = "<html>\n<li>Artist:Band\n<li>Title:Song\n";

} // namespace

// Each row is tried through httpGetBody, which tells only success or failure and the body. The
// next test looks at the precise status.
TEST_CASE("the exchange with hostile peers")
{
    for (const HostilePeer &row : hostilePeers()) {
        // doctest runs the test case again for each subcase and tells those at one place apart by
        // name, so the rows need distinct names.
        SUBCASE(row.name.c_str())
        {
            HostileStage stage(row, withLength(kGoodBody));
            const std::string url = currentlyPlayingUrl(stage.host(), stage.port());

            // Old text in the stream shows that the call replaces what it finds, also when it
            // fails.
            std::string stream = "left over from an earlier exchange";
            const Stopwatch stopwatch;
            CHECK(httpGetBody(url, stream, row.waitLimit) ==
                  (row.expectedStatus == ExchangeStatus::Ok));
            // The slack allows for the system waking the waiting thread late; the limit itself
            // covers the whole call, not one read.
            CHECK(stopwatch.elapsed() <= row.waitLimit + kWakeUpSlack);
            CHECK(stream == row.expectedBody);

            // Nothing of the broken exchange lingers: the same peer is served normally next time.
            REQUIRE(httpGetBody(currentlyPlayingUrl("127.0.0.1", stage.peer().portText()), stream,
                                30s));
            CHECK(stream == kGoodBody);
        }
    }
}

TEST_CASE("how the exchange with hostile peers ends")
{
    for (const HostilePeer &row : hostilePeers()) {
        SUBCASE(row.name.c_str())
        {
            HostileStage stage(row, withLength(kGoodBody));
            // Parsed before the clock starts, so only the exchange is timed.
            const std::optional<HttpTarget> target =
                parseUrl(currentlyPlayingUrl(stage.host(), stage.port()));
            REQUIRE(target);

            const Stopwatch stopwatch;
            const HttpReply reply =
                httpExchange(*target, requestBytes(*target), {std::nullopt, row.waitLimit});
            CHECK(stopwatch.elapsed() <= row.waitLimit + kWakeUpSlack);
            // A row names its exact ending, so one kind of failure cannot pass for another.
            CHECK(reply.status == row.expectedStatus);
            CHECK(reply.body == row.expectedBody);
            // A failed exchange reports 0 even if a status line had already arrived, so the row's
            // HTTP status counts only on success.
            CHECK(reply.httpStatus == (reply.ok() ? row.expectedHttpStatus : 0));
        }
    }
}

TEST_CASE("the poll cycle with hostile peers")
{
    for (const HostilePeer &row : hostilePeers()) {
        SUBCASE(row.name.c_str())
        {
            HostileStage stage(row, withLength(kGoodBody));
            FakeProbe probe;
            const SyncCycle cycle(probe, {ExchangeLimits{std::nullopt, row.waitLimit}});

            const Stopwatch stopwatch;
            const CycleOutcome outcome = cycle.run(stage.host(), stage.port());
            CHECK(stopwatch.elapsed() <= row.waitLimit + kWakeUpSlack);
            if (row.expectedStatus == ExchangeStatus::Ok) {
                // The whole body, as the exchange above reads it byte for byte.
                REQUIRE(outcome.nowPlaying);
                checkToldByWholeBody(*outcome.nowPlaying, row.expectedBody);
            } else {
                CHECK_FALSE(outcome.nowPlaying);
            }

            const CycleOutcome next = cycle.run("127.0.0.1", stage.peer().portText());
            REQUIRE(next.nowPlaying);
            CHECK(next.nowPlaying->text == "Band - Song");
            CHECK(next.nowPlaying->title == "Song");
            CHECK(next.nowPlaying->artists == std::vector<std::string>{"Band"});
        }
    }
}

// A fast peer on loopback can deliver a whole reply in one read; the cap must hold then too.
TEST_CASE("a reply arriving in one piece")
{
    // The replies below are sized from the cap itself, so they stay at its edge if it changes, as
    // long as it is even and has seven digits.
    const std::size_t cap = ReplyReader::kDefaultCap;
    const std::string halfCap(cap / 2, 'x');
    char size[16];
    // Chunk sizes are written in hexadecimal. to_chars adds no terminating zero, so the view must
    // end at the pointer it returns; 16 characters hold any 64-bit size.
    const std::string_view sizeInHex(
        size, std::to_chars(size, size + sizeof size, halfCap.size(), 16).ptr);
    const std::string chunk = std::string(sizeInHex) + "\r\n" + halfCap + "\r\n";
    // Two halves make a body of exactly the cap, so what withLength adds is the head. The shorter
    // body below needs a length of as many digits: with a cap of 1,000,000 its length would have
    // six, and the reply would end one byte short of the cap.
    const std::size_t headSize = withLength(halfCap + halfCap).size() - cap; // length of 7 digits
    const std::string fullBody(cap - headSize, 'x');

    // In the first two rows the body bytes alone equal the cap, and the head takes the reply over
    // it. The last row sends a cap's worth of extra bytes, which must not spoil a reply that is
    // already complete.
    const struct
    {
        const char *name;
        std::string bytes;
        bool succeeds;
    } rows[] = {
        {"chunks that add up to more than the cap fail",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk + chunk + "0\r\n\r\n",
         false},
        {"a body within the cap whose headers push the reply over it fails",
         withLength(halfCap + halfCap), false},
        {"a reply of exactly the cap succeeds", withLength(fullBody), true},
        {"one byte more fails", withLength(fullBody + 'x'), false},
        {"bytes after a complete reply do not count", withLength(fullBody) + std::string(cap, 'y'),
         true},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            ReplyReader reader;
            // The reply goes in with a single call, so the verdict has to come from that call and
            // not from a later one.
            CHECK(reader.feed(row.bytes) ==
                  (row.succeeds ? ReplyReader::Progress::Complete : ReplyReader::Progress::Failed));
            // Holds for the failing rows too: a refused reply must not leave an oversized body
            // behind.
            CHECK(reader.body().size() <= cap);
        }
    }
}
