#include "synccycle.h"

#include "fakeprobe.h"
#include "loopbackpeer.h"
#include "printing.h"

#include <doctest.h>

#include <atomic>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

LoopbackPeer::Answer okReply(const std::string &body)
{
    return {"HTTP/1.0 200 OK\r\n\r\n" + body};
}

PollLimits patientLimits()
{
    return {ExchangeLimits{std::nullopt, 2s}};
}

} // namespace

TEST_CASE("with XBMC's window the cycle settles on the text after the last line")
{
    const struct
    {
        const char *name;
        std::string body;
        NowPlaying expected;
    } rows[] = {
        {"file name, then title, then artist",
         "<li>Filename:/music/Band - Song.mp3\n<li>Title:Song\n<li>Artist:Band\n",
         {.text = "Band - Song",
          .title = "Song",
          .artists = {"Band"},
          .file = "/music/Band - Song.mp3",
          .playback = Playback::Playing}},
        {"the same lines in another order end the same",
         "<li>Artist:Band\r\n<li>Title:Song\r\n<li>Filename:x.mp3\r\n",
         {.text = "Band - Song",
          .title = "Song",
          .artists = {"Band"},
          .file = "x.mp3",
          .playback = Playback::Playing}},
        {"a last line without a line end counts whole",
         "<li>Title:Song\n<li>Artist:Band",
         {.text = "Band - Song",
          .title = "Song",
          .artists = {"Band"},
          .playback = Playback::Playing}},
        {"a title that a later line takes away leaves the bare file name",
         "<li>Title:Song\n<li>Filename:/music/Live.ogg\n<li>Title:\n",
         {.text = "Live", .file = "/music/Live.ogg", .playback = Playback::Playing}},
        {"XBMC's page of a paused song",
         "<html>\n<li>Filename:/music/Song.mp3\n<li>PlayStatus:Paused\n<li>Title:Song\n"
         "<li>Artist:Band\n</html>",
         {.text = "Band - Song",
          .title = "Song",
          .artists = {"Band"},
          .file = "/music/Song.mp3",
          .playback = Playback::Paused}},
        {"nothing playing",
         "<html>\n<li>Filename:[Nothing Playing]\n</html>",
         {.text = "Quillcast", .playback = Playback::Stopped}},
        {"an empty reply plays nothing", "", {}},
        {"a later empty title wins", "<li>Title:Song\n<li>Title:\n", {}},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            LoopbackPeer peer(okReply(row.body));
            FakeProbe probe;
            const CycleOutcome outcome =
                SyncCycle(probe, patientLimits()).run("localhost", peer.portText());
            REQUIRE(outcome.nowPlaying);
            CHECK(outcome.nowPlaying->text == row.expected.text);
            CHECK(outcome.nowPlaying->title == row.expected.title);
            CHECK(outcome.nowPlaying->artists == row.expected.artists);
            CHECK(outcome.nowPlaying->file == row.expected.file);
            CHECK(outcome.nowPlaying->playback == row.expected.playback);
            CHECK(peer.requests().size() == 1);
        }
    }
}

TEST_CASE("the cycle asks XBMC at the host and port it is given")
{
    LoopbackPeer peer(okReply("<li>Title:Song\n"));
    FakeProbe probe;
    SyncCycle(probe, patientLimits()).run("127.0.0.1", "0" + peer.portText());
    REQUIRE(peer.requests().size() == 1);
    CHECK(peer.requests().front().starts_with(
        "GET /xbmcCmds/xbmcHttp?command=getcurrentlyplaying HTTP/1.0\r\nHost: 127.0.0.1:0" +
        peer.portText() + "\r\n"));
}

TEST_CASE("without XBMC's window the text is the product name and nothing is asked")
{
    LoopbackPeer peer(okReply("<li>Title:Song\n"));
    FakeProbe probe(MediaCenter::None);
    const CycleOutcome outcome =
        SyncCycle(probe, patientLimits()).run("localhost", peer.portText());
    REQUIRE(outcome.nowPlaying);
    CHECK(outcome.nowPlaying->text == "Quillcast");
    CHECK(outcome.nowPlaying->playback == Playback::Stopped);
    CHECK(peer.requests().empty());
    CHECK(probe.calls == 1);
}

TEST_CASE("a failed fetch learns nothing, so that what stands stays")
{
    std::atomic<bool> peerWorks = true;
    LoopbackPeer peer([&peerWorks](int, const std::string &) {
        return peerWorks ? okReply("<li>Title:Song\n<li>Artist:Band\n")
                         : LoopbackPeer::Answer{"HTTP/1.0 200 OK\r\nContent-Length: 99\r\n\r\n"};
    });
    FakeProbe probe;
    const SyncCycle cycle(probe, patientLimits());
    REQUIRE(cycle.run("localhost", peer.portText()).nowPlaying);

    peerWorks = false;
    CHECK_FALSE(cycle.run("localhost", peer.portText()).nowPlaying);
    CHECK(peer.requests().size() == 2);
}

TEST_CASE("identical replies settle on the same outcome")
{
    LoopbackPeer peer(okReply("<li>Title:Song\n<li>Artist:Band\n"));
    FakeProbe probe;
    const SyncCycle cycle(probe, patientLimits());
    const CycleOutcome first = cycle.run("localhost", peer.portText());
    const CycleOutcome second = cycle.run("localhost", peer.portText());
    REQUIRE(first.nowPlaying);
    REQUIRE(second.nowPlaying);
    CHECK(*second.nowPlaying == *first.nowPlaying);
}
