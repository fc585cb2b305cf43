// The poller: each cycle's exchange on a thread of its own, its outcome handed back, and a stop
// or the end cutting a cycle short whatever the peer does.

#include "fakeprobe.h"
#include "hostilepeers.h"
#include "loopbackpeer.h"
#include "printing.h"
#include "refusingport.h"
#include "wholebody.h"

#include "core/poller.h"

#include <doctest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Stands in for the window's thread: counts the poller's calls of `wake` and waits for them.
class WindowThread
{
public:
    Poller::Wake wake()
    {
        return [this] {
            const std::lock_guard lock(m_mutex);
            ++m_wakes;
            m_woken.notify_all();
        };
    }

    // Waits until `wake` was called more often than `seen` times; false at the limit.
    bool wokenAfter(int seen, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_woken.wait_for(lock, limit, [&] { return m_wakes > seen; });
    }

    int wakes()
    {
        const std::lock_guard lock(m_mutex);
        return m_wakes;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_woken;
    int m_wakes = 0;
};

// Kodi's TCP interface is asked on a port that refuses, on no host of this computer: a Kodi
// running here changes nothing.
PollLimits limitsHere(PollLimits limits = {})
{
    static const RefusingPort refusing;
    limits.kodiTcp = {refusing.portText(), {}};
    return limits;
}

// Runs one cycle to its end and gives what the poller handed back.
Poller::News oneCycle(Poller &poller, WindowThread &window, const std::string &host,
                      const std::string &port)
{
    const int seen = window.wakes();
    REQUIRE(poller.startCycle(host, port));
    REQUIRE(window.wokenAfter(seen, 60s));
    return poller.collectNews();
}

const std::string kGoodBody = "<html>\n<li>Artist:Band\n<li>Title:Song\n";

// The text that the poller hands back from each row whose reply is read whole.
const std::map<std::string, std::string> &readWhole()
{
    static const std::string longTitle(200 * 1024, 's');
    static const std::map<std::string, std::string> rows = {
        {"a well-behaved peer is read whole", "Band - Song"},
        {"a body of announced length ends the reply though the peer stays", "Song"},
        {"sound chunks still arrive whole", "Song"},
        {"a negative Content-Length counts as none and the body runs to the close", "Song"},
        {"a Content-Length that is no number counts as none", "Song"},
        {"one line of 200 kB is read whole", longTitle},
        {"binary garbage with zero bytes is a body like any other", "Quillcast"},
        {"binary garbage in place of a status line is the body, up to the close", "Quillcast"},
    };
    return rows;
}

// Waits until the peer has received a request, and fails the test when none comes in time.
void waitForRequest(const LoopbackPeer &peer)
{
    const Clock::time_point deadline = Clock::now() + 10s;
    while (peer.requests().empty()) {
        REQUIRE_MESSAGE(Clock::now() < deadline, "the peer received no request within 10 s");
        std::this_thread::sleep_for(1ms);
    }
}

// A peer that sends the head of a reply and then nothing, keeping the connection open.
LoopbackPeer::Answer stalledReply()
{
    return {"HTTP/1.0 200 OK\r\n\r\n<li>Title:Never", LoopbackPeer::Answer::Then::HoldOpen};
}

} // namespace

TEST_CASE("the poller with hostile peers")
{
    for (const HostilePeer &row : hostilePeers()) {
        SUBCASE(row.name.c_str())
        {
            HostileStage stage(row, withLength(kGoodBody));
            FakeProbe probe;
            WindowThread window;
            Poller poller(probe, window.wake(),
                          limitsHere({ExchangeLimits{std::nullopt, row.waitLimit}}));

            Poller::News news = oneCycle(poller, window, stage.host(), stage.port());
            CHECK(news.cycleEnded);
            REQUIRE(news.outcomes.size() == 1);
            const CycleOutcome &outcome = news.outcomes.front();
            if (row.expectedStatus == ExchangeStatus::Ok) {
                const auto expected = readWhole().find(row.name);
                REQUIRE_MESSAGE(expected != readWhole().end(), "no expected outcome for this row");
                REQUIRE(outcome.nowPlaying);
                CHECK(outcome.nowPlaying->text == expected->second);
                checkToldByWholeBody(*outcome.nowPlaying, row.expectedBody);
            } else {
                CHECK_FALSE(outcome.nowPlaying);
            }

            // The next cycle with the same poller and peer is served normally.
            news = oneCycle(poller, window, "127.0.0.1", stage.peer().portText());
            REQUIRE(news.outcomes.size() == 1);
            REQUIRE(news.outcomes.front().nowPlaying);
            CHECK(news.outcomes.front().nowPlaying->text == "Band - Song");
        }
    }
}

TEST_CASE("one cycle runs at a time, and the probe is asked as each one starts")
{
    LoopbackPeer peer(stalledReply());
    FakeProbe probe;
    WindowThread window;
    Poller poller(probe, window.wake(), limitsHere());

    REQUIRE(poller.startCycle("127.0.0.1", peer.portText()));
    CHECK(probe.calls == 1);
    CHECK_FALSE(poller.startCycle("127.0.0.1", peer.portText()));
    CHECK(probe.calls == 1);
    CHECK(poller.collectNews().outcomes.empty());
}

TEST_CASE("a stop drops the running cycle's outcome and ends it at once")
{
    LoopbackPeer peer(stalledReply());
    FakeProbe probe;
    WindowThread window;
    Poller poller(probe, window.wake(), limitsHere());

    REQUIRE(poller.startCycle("127.0.0.1", peer.portText()));
    waitForRequest(peer);
    const Clock::time_point stopped = Clock::now();
    poller.stop();
    // The peer would hold the cycle for XBMC's 90 s wait.
    REQUIRE(window.wokenAfter(0, 10s));
    CHECK(Clock::now() - stopped < 1s);
    const Poller::News news = poller.collectNews();
    CHECK(news.cycleEnded);
    CHECK(news.outcomes.empty());

    // Started again, the poller runs cycles as before.
    probe.running = MediaCenter::None;
    const Poller::News next = oneCycle(poller, window, "127.0.0.1", peer.portText());
    REQUIRE(next.outcomes.size() == 1);
    CHECK(next.outcomes.front().nowPlaying == NowPlaying{});
}

TEST_CASE("a stop right after a start leaves the poller ready for the next cycle")
{
    LoopbackPeer peer(LoopbackPeer::Answer{"HTTP/1.0 200 OK\r\n\r\n<li>Title:Song\n"});
    FakeProbe probe;
    WindowThread window;
    Poller poller(probe, window.wake(), limitsHere());
    // Many times over, so that some stops come before the poller's thread takes the cycle up.
    for (int attempt = 0; attempt < 200; ++attempt) {
        REQUIRE(poller.startCycle("127.0.0.1", peer.portText()));
        poller.stop();
        const Clock::time_point stopped = Clock::now();
        while (!poller.collectNews().cycleEnded) {
            REQUIRE(Clock::now() - stopped < 5s);
            std::this_thread::sleep_for(1ms);
        }
    }
    const Poller::News news = oneCycle(poller, window, "127.0.0.1", peer.portText());
    REQUIRE(news.outcomes.size() == 1);
    REQUIRE(news.outcomes.front().nowPlaying);
    CHECK(news.outcomes.front().nowPlaying->text == "Song");
}

TEST_CASE("the poller's end waits for no peer")
{
    const struct
    {
        const char *name;
        bool direct;
    } rows[] = {{"XBMC's reply stalls", false}, {"Kodi's reply stalls", true}};
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            LoopbackPeer peer(stalledReply());
            FakeProbe probe;
            WindowThread window;
            std::optional<Poller> poller(std::in_place, probe, window.wake(), limitsHere());
            REQUIRE(
                poller->startCycle(row.direct ? "kodi://127.0.0.1" : "127.0.0.1", peer.portText()));
            waitForRequest(peer);
            const Clock::time_point ending = Clock::now();
            poller.reset();
            CHECK(Clock::now() - ending < 1s);
            CHECK(window.wakes() == 0);
        }
    }
}

TEST_CASE("a whole exchange with Kodi ends at its limit, however the waits go")
{
    LoopbackPeer peer(stalledReply());
    FakeProbe probe;
    WindowThread window;
    // Each wait alone would last a minute.
    Poller poller(probe, window.wake(), limitsHere({{}, ExchangeLimits{3s, 60s, 300ms}}));

    const Clock::time_point started = Clock::now();
    const Poller::News news = oneCycle(poller, window, "kodi://127.0.0.1", peer.portText());
    const auto took = Clock::now() - started;
    CHECK(took >= 300ms);
    CHECK(took < 3s);
    REQUIRE(news.outcomes.size() == 1);
    CHECK_FALSE(news.outcomes.front().nowPlaying);
    CHECK(news.outcomes.front().problem.ends_with("did not finish its reply in time"));
}
