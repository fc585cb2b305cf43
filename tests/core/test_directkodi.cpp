// Kodi asked directly, with kodi:// before the host: which host texts do so and where they lead,
// the cycle that asks without looking for a window, what a Kodi that cannot be reached shows, and
// how long such a cycle may hold the caller.

#include "core/httprequest.h"
#include "core/kodirpc.h"
#include "synccycle.h"

#include "fakeprobe.h"
#include "loopbackpeer.h"
#include "printing.h"
#include "refusingport.h"
#include "silentport.h"

#include <doctest.h>

#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// A busy machine may wake the cycle somewhat after its limit has passed.
constexpr auto kWakeUpSlack = 500ms;

std::string kodiReply(std::string_view title, std::string_view artist)
{
    const std::string body =
        R"([{"id":1,"jsonrpc":"2.0","result":{"MusicPlayer.Title":")" + std::string(title) +
        R"(","MusicPlayer.Artist":")" + std::string(artist) +
        R"(","VideoPlayer.Title":"","VideoPlayer.TVShowTitle":"","VideoPlayer.Season":"",)"
        R"("VideoPlayer.Episode":"","VideoPlayer.Artist":"","Player.Filename":"song.ogg",)"
        R"("Player.Filenameandpath":"/music/song.ogg"}},)"
        R"({"id":2,"jsonrpc":"2.0","result":{"Player.Paused":false}}])";
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Runs one cycle and tells how long it held the caller.
struct TimedCycle
{
    CycleOutcome outcome;
    Clock::duration took;
};

TimedCycle runCycle(MediaCenterProbe &probe, std::string_view host, std::string_view port)
{
    const Clock::time_point start = Clock::now();
    CycleOutcome outcome = SyncCycle(probe).run(host, port);
    return {std::move(outcome), Clock::now() - start};
}

} // namespace

TEST_CASE("a host text that starts with kodi:// asks Kodi at the rest, read by the URL rules")
{
    const struct
    {
        const char *name;
        std::string hostText;
        std::string host;
        std::string hostAndAuthorization;
    } rows[] = {
        {"a name", "kodi://htpc", "htpc", "Host: htpc:8080\r\n"},
        {"in capitals", "KODI://htpc", "htpc", "Host: htpc:8080\r\n"},
        {"in mixed letter case", "Kodi://htpc", "htpc", "Host: htpc:8080\r\n"},
        {"credentials before the host", "kodi://kodi:secret@192.168.1.20", "192.168.1.20",
         "Host: 192.168.1.20:8080\r\nAuthorization: Basic a29kaTpzZWNyZXQ=\r\n"},
        {"percent-escaped credentials", "kodi://kodi:p%40ss@htpc", "htpc",
         "Host: htpc:8080\r\nAuthorization: Basic a29kaTpwQHNz\r\n"},
        {"an IPv6 address in brackets", "kodi://[fe80::1]", "fe80::1", "Host: [fe80::1]:8080\r\n"},
        {"an empty rest means this machine", "kodi://", "localhost", "Host: localhost:8080\r\n"},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const std::optional<std::string_view> rest = directKodiHost(row.hostText);
            REQUIRE(rest);
            const std::optional<HttpTarget> target = kodiTarget(*rest, "8080");
            REQUIRE(target);
            CHECK(target->host == row.host);
            CHECK(target->port == "8080");
            CHECK(hostAndAuthorizationLines(*target) == row.hostAndAuthorization);
        }
    }
}

TEST_CASE("any other host text asks as before")
{
    for (const char *hostText : {"htpc", "http://htpc", "kodi:/htpc", "kodi:htpc", "kodi//htpc",
                                 " kodi://htpc", "xbmc://htpc", "kodi:", "", "kodi.lan"}) {
        CAPTURE(hostText);
        CHECK_FALSE(directKodiHost(hostText));
    }
}

TEST_CASE("asked directly, the cycle looks for no window and asks Kodi")
{
    for (const MediaCenter running : {MediaCenter::None, MediaCenter::Xbmc, MediaCenter::Kodi}) {
        CAPTURE(int(running));
        LoopbackPeer peer(LoopbackPeer::Answer{kodiReply("Song", "Band")});
        FakeProbe probe(running);
        const TimedCycle cycle = runCycle(probe, "kodi://127.0.0.1", peer.portText());
        REQUIRE(cycle.outcome.nowPlaying);
        CHECK(cycle.outcome.nowPlaying->text == "Band - Song");
        CHECK(cycle.outcome.problem.empty());
        CHECK(probe.calls == 0);
        const std::vector<std::string> requests = peer.requests();
        REQUIRE(requests.size() == 1);
        CHECK(requests[0].starts_with(
            "POST /jsonrpc HTTP/1.0\r\nHost: 127.0.0.1:" + peer.portText() + "\r\n"));
    }
}

TEST_CASE("asked directly, a Kodi that cannot be reached plays nothing, and the reason is told")
{
    const RefusingPort refusing;
    const SilentPort silent;
    REQUIRE(silent.port() != 0);
    const struct
    {
        const char *name;
        std::string host;
        std::string port;
        std::string reason;
    } rows[] = {
        {"no host of that name", "kodi://no such host", "8080", "no host of that name"},
        {"the connection is refused", "kodi://127.0.0.1", refusing.portText(), "refused"},
        {"the connect is never answered", "kodi://127.0.0.1", silent.portText(), "in time"},
        {"the connect to a name is never answered", "kodi://localhost", silent.portText(),
         "in time"},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            FakeProbe probe(MediaCenter::None);
            const TimedCycle cycle = runCycle(probe, row.host, row.port);
            REQUIRE(cycle.outcome.nowPlaying);
            CHECK(*cycle.outcome.nowPlaying == NowPlaying{});
            CHECK(cycle.outcome.problem.find(row.reason) != std::string::npos);
            CHECK(cycle.took <= 3s + kWakeUpSlack);
        }
    }
}

TEST_CASE("Kodi found by its window keeps what stands when it cannot be reached")
{
    const RefusingPort refusing;
    FakeProbe probe(MediaCenter::Kodi);
    const TimedCycle cycle = runCycle(probe, "127.0.0.1", refusing.portText());
    CHECK_FALSE(cycle.outcome.nowPlaying);
    CHECK(cycle.outcome.problem.find("refused") != std::string::npos);
}

TEST_CASE("a Kodi that takes the connection and then says nothing holds a cycle at most 5 s")
{
    LoopbackPeer peer(LoopbackPeer::Answer{"", LoopbackPeer::Answer::Then::HoldOpen});
    FakeProbe probe(MediaCenter::None);
    const TimedCycle cycle = runCycle(probe, "kodi://127.0.0.1", peer.portText());
    CHECK_FALSE(cycle.outcome.nowPlaying);
    CHECK_FALSE(cycle.outcome.problem.empty());
    CHECK(cycle.took <= 5s + kWakeUpSlack);
}
