// Commands through the poller, against peers on loopback: the bytes each media center receives,
// over the connection Quillcast follows it with, and every way a command can fail.

#include "fakekoditcp.h"
#include "fakeprobe.h"
#include "loopbackpeer.h"
#include "printing.h"
#include "refusingport.h"
#include "stopwatch.h"

#include "core/kodirpc.h"
#include "core/poller.h"

#include <nlohmann/json.hpp>

#include <doctest.h>

#include <algorithm>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Kodi's TCP interface is asked on a port that refuses, on no host of this computer: a Kodi
// running here changes nothing.
PollLimits limitsHere(PollLimits limits = {})
{
    static const RefusingPort refusing;
    limits.kodiTcp = {refusing.portText(), {}};
    return limits;
}

// The poller's news, taken as the window's thread would, until `done` says it has what it waits
// for; the test fails after `limit`.
template <typename Done>
Poller::News newsUntil(Poller &poller, Done done, std::chrono::milliseconds limit = 15s)
{
    Poller::News all;
    const Clock::time_point deadline = Clock::now() + limit;
    while (!done(all)) {
        REQUIRE_MESSAGE(Clock::now() < deadline, "the poller told nothing of it in time");
        std::this_thread::sleep_for(1ms);
        Poller::News news = poller.collectNews();
        all.cycleEnded = all.cycleEnded || news.cycleEnded;
        for (CycleOutcome &outcome : news.outcomes)
            all.outcomes.push_back(std::move(outcome));
        all.commandResults.insert(all.commandResults.end(), news.commandResults.begin(),
                                  news.commandResults.end());
    }
    return all;
}

Poller::News cycle(Poller &poller, const std::string &host, const std::string &port)
{
    REQUIRE(poller.startCycle(host, port));
    return newsUntil(poller, [](const Poller::News &news) { return news.cycleEnded; });
}

// The result of one command, under the ticket it was handed over with.
CommandResult resultOf(Poller &poller, const PlayerCommand &command,
                       std::chrono::milliseconds limit = 15s)
{
    const CommandTicket ticket = poller.command(command);
    const Poller::News news = newsUntil(
        poller, [](const Poller::News &news) { return !news.commandResults.empty(); }, limit);
    REQUIRE(news.commandResults.size() == 1);
    CHECK(news.commandResults.front().ticket == ticket);
    return news.commandResults.front();
}

// Why the media center did not take the command; empty when it did.
std::string failureOf(Poller &poller, const PlayerCommand &command)
{
    return resultOf(poller, command).failure;
}

std::string firstLine(const std::string &request)
{
    return request.substr(0, request.find("\r\n"));
}

std::string bodyOf(const std::string &request)
{
    const std::size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

std::string httpReply(const std::string &body, const std::string &type = "text/html")
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// XBMC's page while it plays a song of 5 minutes, one minute into it.
const std::string kXbmcPlaying = "<html>\n<li>PlayStatus:Playing\n<li>Title:Song\n"
                                 "<li>Artist:Band\n<li>Time:01:00\n<li>Duration:05:00\n</html>\n";
const std::string kXbmcOk = "<html>\n<li>OK\n</html>\n";

// Kodi's answer to the batch while `player` plays a song an hour long, ten seconds into it.
std::string kodiPlaying(int player)
{
    const std::string position =
        R"({"speed":1,"time":{"hours":0,"milliseconds":0,"minutes":0,"seconds":10},)"
        R"("totaltime":{"hours":1,"milliseconds":0,"minutes":0,"seconds":0}})";
    const std::string refused = R"({"code":-32100,"message":"Failed to execute method."})";
    return R"([{"id":1,"jsonrpc":"2.0","result":{"MusicPlayer.Artist":"Band",)"
           R"("MusicPlayer.Title":"Song","Player.Filename":"song.flac",)"
           R"("Player.Filenameandpath":"/music/song.flac"}},)"
           R"({"id":2,"jsonrpc":"2.0","result":{"Player.IsInternetStream":false,)"
           R"("Player.Paused":false}},)" +
           std::string(player == 0 ? R"({"id":3,"jsonrpc":"2.0","result":)" + position + "}"
                                   : R"({"id":3,"jsonrpc":"2.0","error":)" + refused + "}") +
           "," +
           (player == 1 ? R"({"id":4,"jsonrpc":"2.0","result":)" + position + "}"
                        : R"({"id":4,"jsonrpc":"2.0","error":)" + refused + "}") +
           "]";
}

const std::string kKodiRefusal =
    R"({"error":{"code":-32100,"message":"Failed to execute method."},"id":1,"jsonrpc":"2.0"})";

bool isBatch(const std::string &request)
{
    return request.find("XBMC.GetInfoLabels") != std::string::npos;
}

} // namespace

TEST_CASE("each command is the request that XBMC's HTTP interface takes")
{
    LoopbackPeer xbmc([](int, const std::string &request) {
        return LoopbackPeer::Answer{httpReply(
            request.find("getcurrentlyplaying") != std::string::npos ? kXbmcPlaying : kXbmcOk)};
    });
    FakeProbe probe(MediaCenter::Xbmc);
    Poller poller(
        probe, [] {}, limitsHere());
    cycle(poller, "127.0.0.1", xbmc.portText());

    const struct
    {
        const char *name;
        PlayerCommand command;
        std::string requestLine; // none when nothing is sent
    } rows[] = {
        {"play/pause is XBMC's pause", {Control::PlayPause}, "Pause"},
        {"pause while it plays is XBMC's pause", {Control::Pause}, "Pause"},
        {"play while it plays sends nothing", {Control::Play}, ""},
        {"stop", {Control::Stop}, "Stop"},
        {"next", {Control::Next}, "PlayNext"},
        {"previous", {Control::Previous}, "PlayPrev"},
        {"a seek to 1:15 of 5:00 is a quarter of the way",
         {Control::SeekTo, 75s},
         "SeekPercentage(25)"},
        {"the volume", {Control::SetVolume, {}, 40}, "SetVolume(40)"},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        const std::size_t before = xbmc.requests().size();
        CHECK(failureOf(poller, row.command) == "");
        const std::vector<std::string> requests = xbmc.requests();
        if (row.requestLine.empty()) {
            CHECK(requests.size() == before);
            continue;
        }
        REQUIRE(requests.size() == before + 1);
        CHECK(firstLine(requests.back()) ==
              "GET /xbmcCmds/xbmcHttp?command=" + row.requestLine + " HTTP/1.0");
    }
    // Each is the same GET as the page's, to the host and port of the window.
    CHECK(xbmc.requests().back() == "GET /xbmcCmds/xbmcHttp?command=SetVolume(40) HTTP/1.0\r\n"
                                    "Host: 127.0.0.1:" +
                                        xbmc.portText() +
                                        "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n"
                                        "User-Agent: Mozilla/4.0 (compatible; Synapse)\r\n\r\n");
}

TEST_CASE("XBMC's refusal is the command's failure")
{
    LoopbackPeer xbmc([](int, const std::string &request) {
        return LoopbackPeer::Answer{
            httpReply(request.find("getcurrentlyplaying") != std::string::npos
                          ? kXbmcPlaying
                          : "<html>\n<li>Error:Nothing to play\n</html>\n")};
    });
    FakeProbe probe(MediaCenter::Xbmc);
    Poller poller(
        probe, [] {}, limitsHere());
    cycle(poller, "127.0.0.1", xbmc.portText());
    CHECK(failureOf(poller, {Control::Next}) ==
          "XBMC at 127.0.0.1:" + xbmc.portText() + " refused PlayNext: Nothing to play");
}

TEST_CASE("a command to Kodi's web server is one POST to the player that plays")
{
    const struct
    {
        const char *name;
        std::string answer;
        std::string failure; // with the port in place of PORT
    } rows[] = {
        {"taken", R"({"id":1,"jsonrpc":"2.0","result":"OK"})", ""},
        {"refused", kKodiRefusal,
         "Kodi at 127.0.0.1:PORT refused Player.GoTo: JSON-RPC error -32100: Failed to execute "
         "method."},
        {"not JSON", "<html>busy</html>", "Kodi at 127.0.0.1:PORT sent a reply that is not JSON"},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        LoopbackPeer kodi([&row](int, const std::string &request) {
            return LoopbackPeer::Answer{
                httpReply(isBatch(request) ? kodiPlaying(1) : row.answer, "application/json")};
        });
        FakeProbe probe(MediaCenter::None);
        Poller poller(
            probe, [] {}, limitsHere());
        cycle(poller, "kodi://127.0.0.1", kodi.portText());

        std::string failure = row.failure;
        if (const std::size_t at = failure.find("PORT"); at != std::string::npos)
            failure.replace(at, 4, kodi.portText());
        CHECK(failureOf(poller, {Control::Next}) == failure);
        const std::string request = kodi.requests().back();
        CHECK(firstLine(request) == "POST /jsonrpc HTTP/1.0");
        CHECK(request.find("\r\nContent-Type: application/json\r\n") != std::string::npos);
        CHECK(
            bodyOf(request) ==
            R"({"id":1,"jsonrpc":"2.0","method":"Player.GoTo","params":{"playerid":1,"to":"next"}})");
    }
}

TEST_CASE("a command to Kodi followed on its TCP interface goes over that connection")
{
    // Kodi takes each command but the volume, and leaves Player.Stop unanswered.
    FakeKodiTcp kodi([](const std::string &request) -> std::string {
        if (request.front() == '[')
            return kodiPlaying(0);
        const nlohmann::json value = nlohmann::json::parse(request);
        const std::string id = value.at("id").dump();
        const std::string method = value.at("method");
        if (method == "Player.Stop")
            return {};
        if (method == "Application.SetVolume")
            return R"({"error":{"code":-32602,"message":"Invalid params."},"id":)" + id + "}";
        return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":"OK"})";
    });
    FakeProbe probe(MediaCenter::Kodi);
    PollLimits limits;
    limits.kodiTcp = {kodi.portText(), {"127.0.0.1"}};
    Poller poller(
        probe, [] {}, limits);
    // Once Kodi has told what plays, its player is known.
    const auto toldTheSong = [](const Poller::News &news) {
        return std::any_of(news.outcomes.begin(), news.outcomes.end(), [](const auto &outcome) {
            return outcome.nowPlaying && outcome.nowPlaying->text == "Band - Song";
        });
    };
    if (!toldTheSong(cycle(poller, "localhost", "8080")))
        newsUntil(poller, toldTheSong);
    const std::string kodiName = "Kodi at 127.0.0.1:" + kodi.portText();

    const CommandResult next = resultOf(poller, {Control::Next});
    CHECK(next.failure == "");
    CHECK(kodi.requests().back() == kodiCommandRequest({Control::Next}, 0, next.ticket));

    CHECK(failureOf(poller, {Control::SetVolume, {}, 50}) ==
          kodiName + " refused Application.SetVolume: JSON-RPC error -32602: Invalid params.");
    CHECK(kodi.connections() == 1);

    // Kodi goes while a command waits for its answer.
    const CommandTicket stop = poller.command({Control::Stop});
    const Poller::News sent = newsUntil(poller, [&kodi](const Poller::News &) {
        return kodi.requests().back().find("Player.Stop") != std::string::npos;
    });
    CHECK(sent.commandResults.empty());
    kodi.closeConnection();
    const Poller::News closed =
        newsUntil(poller, [](const Poller::News &news) { return !news.commandResults.empty(); });
    CHECK(closed.commandResults ==
          std::vector<CommandResult>{
              {stop, kodiName + " closed the connection of its TCP interface before it answered "
                                "Player.Stop"}});
}

TEST_CASE("a command goes nowhere while no media center is followed")
{
    LoopbackPeer xbmc(LoopbackPeer::Answer{httpReply(kXbmcPlaying)});
    const struct
    {
        const char *name;
        MediaCenter found;
        bool stopAfterTheCycle;
    } rows[] = {
        {"before any cycle", MediaCenter::Xbmc, false},
        {"after a cycle that found none", MediaCenter::None, false},
        {"after a stop", MediaCenter::Xbmc, true},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        FakeProbe probe(row.found);
        Poller poller(
            probe, [] {}, limitsHere());
        if (row.found != MediaCenter::Xbmc || row.stopAfterTheCycle)
            cycle(poller, "127.0.0.1", xbmc.portText());
        if (row.stopAfterTheCycle)
            poller.stop();
        const std::size_t asked = xbmc.requests().size();
        CHECK(failureOf(poller, {Control::PlayPause}) == kNoMediaCenterFollowed);
        CHECK(xbmc.requests().size() == asked);
    }
}

TEST_CASE("a media center that has gone since the last cycle gets the command, and says why not")
{
    std::optional<LoopbackPeer> xbmc(std::in_place, LoopbackPeer::Answer{httpReply(kXbmcPlaying)});
    const std::string port = xbmc->portText();
    FakeProbe probe(MediaCenter::Xbmc);
    Poller poller(
        probe, [] {}, limitsHere());
    cycle(poller, "127.0.0.1", port);
    xbmc.reset();
    CHECK(failureOf(poller, {Control::Next}) ==
          "XBMC at 127.0.0.1:" + port +
              " refused the connection for PlayNext: its web server must be on, at the port shown");
}

TEST_CASE("a media center that never answers holds a command for its limit, and its caller not "
          "at all")
{
    LoopbackPeer xbmc([](int, const std::string &request) {
        if (request.find("getcurrentlyplaying") != std::string::npos)
            return LoopbackPeer::Answer{httpReply(kXbmcPlaying)};
        return LoopbackPeer::Answer{"HTTP/1.0 200 OK\r\n", LoopbackPeer::Answer::Then::HoldOpen};
    });
    FakeProbe probe(MediaCenter::Xbmc);
    PollLimits limits = limitsHere();
    limits.commands = {3s, 60s, 300ms};
    Poller poller(
        probe, [] {}, limits);
    cycle(poller, "127.0.0.1", xbmc.portText());

    const Stopwatch sent;
    const CommandTicket ticket = poller.command({Control::Stop});
    CHECK(sent.elapsed() < 100ms);
    const Poller::News news =
        newsUntil(poller, [](const Poller::News &news) { return !news.commandResults.empty(); });
    CHECK(sent.elapsed() >= 300ms);
    CHECK(sent.elapsed() < 300ms + kWakeUpSlack);
    CHECK(news.commandResults ==
          std::vector<CommandResult>{
              {ticket, "XBMC at 127.0.0.1:" + xbmc.portText() + " did not answer Stop in time"}});
}
