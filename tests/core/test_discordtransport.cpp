// --discord through this system's own transport: a Unix socket, or a named pipe under Windows
// (the same test under Wine), with the server's end played by the test.
#include "common/discordoutput.h"

#include "discordframe.h"
#include "fakediscordend.h"
#include "printing.h"

#include <atomic>
#include <doctest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Upper bound for a single wait. A wait ends as soon as its data comes, so a passing run is quick,
// and a hang becomes a failed check.
constexpr auto kLimit = 5s;

std::optional<DiscordFrame> readFrame(FakeDiscordEnd &end)
{
    return readDiscordFrame(end, kLimit);
}

// Source and progress keep their defaults. The first test relies on this: the activity it expects
// has no timestamps, and it is sent without waiting for a course.
NowPlaying song(std::string title)
{
    NowPlaying playing;
    playing.title = std::move(title);
    playing.artists = {"Band"};
    playing.playback = Playback::Playing;
    return playing;
}

} // namespace

TEST_CASE("the handshake, READY, a pong and the activity through this system's transport")
{
    // The end must exist before the output is made, so that the transport finds something
    // listening when it first looks.
    FakeDiscordEnd end;
    std::vector<std::string> lines;
    // The output reports from its own thread while the test reads the vector from this one, so
    // both sides take this lock.
    std::mutex linesMutex;
    auto output =
        std::make_unique<DiscordOutput>("1234567890", DiscordChoices{}, systemDiscordTransport(),
                                        thisProcessId(), [&](const std::string &line) {
                                            const std::lock_guard lock(linesMutex);
                                            lines.push_back(line);
                                        });
    REQUIRE(end.accept(kLimit));
    const auto handshake = readFrame(end);
    REQUIRE(handshake);
    CHECK(*handshake ==
          DiscordFrame{DiscordOpcode::Handshake, R"({"client_id":"1234567890","v":1})"});

    // Two frames go out in one write, so the output has to split them by their own lengths. A pong
    // with the same payload, "ping 1", shows that the second frame was found where the first
    // ended.
    REQUIRE(end.write(discordFrameBytes(DiscordOpcode::Frame,
                                        R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})") +
                      discordFrameBytes(DiscordOpcode::Ping, "ping 1")));
    const auto pong = readFrame(end);
    REQUIRE(pong);
    CHECK(*pong == DiscordFrame{DiscordOpcode::Pong, "ping 1"});

    // An empty result doesn't prove delivery, since show() gives the same with Discord absent. The
    // frame read next is the proof.
    CHECK(output->show(song("Song"), NowPlayingParts::every()) == std::nullopt);
    const auto command = readFrame(end);
    REQUIRE(command);
    const auto sent = nlohmann::json::parse(command->payload);
    CHECK(sent["args"]["pid"] == thisProcessId());
    CHECK(sent["args"]["activity"] ==
          nlohmann::json::parse(
              R"({"type":2,"details":"Song","state":"Band","status_display_type":1})"));
    {
        const std::lock_guard lock(linesMutex);
        CHECK(lines == std::vector<std::string>{
                           "quillcast: --discord: Discord reached; it shows what plays"});
    }

    // Going, the output closes the connection, without waiting for its next look.
    const Clock::time_point start = Clock::now();
    // Only the destruction is timed. The connection's end is checked afterwards, with its own
    // longer limit.
    output.reset();
    CHECK(Clock::now() - start < 2s);
    CHECK(end.closedByPeer(kLimit));
}

TEST_CASE("with Discord absent, show() hands over at once and the output ends at once")
{
    // Made and gone: nothing listens where the transport looks.
    std::make_unique<FakeDiscordEnd>().reset();
    std::atomic<int> lines = 0;
    // The clock starts before the output is made and is read after the inner scope, so the 2
    // seconds cover construction, a hundred calls and destruction together.
    const Clock::time_point start = Clock::now();
    {
        DiscordOutput output("1", DiscordChoices{}, systemDiscordTransport(), thisProcessId(),
                             [&](const std::string &) { ++lines; });
        // Titles run from "Song 0" to "Song 99", so each call brings a real change and not a
        // repeat.
        for (int change = 0; change < 100; ++change)
            CHECK(output.show(song("Song " + std::to_string(change)), NowPlayingParts::every()) ==
                  std::nullopt);
    }
    CHECK(Clock::now() - start < 2s);
    CHECK(lines == 0);
}

namespace {

// The lines an output writes, taken from its thread.
struct Lines
{
    std::mutex mutex;
    std::vector<std::string> all;

    // The callback keeps a pointer to this object, so a Lines must outlive the output it is given
    // to. The tests declare it first, which makes it the last destroyed.
    DiscordSession::Report report()
    {
        return [this](const std::string &line) {
            const std::lock_guard lock(mutex);
            all.push_back(line);
        };
    }
    // Returns a copy made under the lock, so the caller can look through it while the output goes
    // on writing.
    std::vector<std::string> taken()
    {
        const std::lock_guard lock(mutex);
        return all;
    }
    // Polls every 10 ms until enough lines are there or kLimit has passed, then counts afresh, so
    // a line arriving during the last sleep still counts. More lines than asked for also give
    // true; a caller needing an exact number must check it.
    bool waitForCount(std::size_t count)
    {
        const Clock::time_point deadline = Clock::now() + kLimit;
        while (taken().size() < count && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return taken().size() >= count;
    }
};

} // namespace

TEST_CASE("a refused id through this system's transport: the close frame and the end in one "
          "write, told every time")
{
    // Whether the output reads before or after the end closes depends on thread timing, so the
    // case is repeated, each run with a new end, list and output.
    for (int run = 0; run < 5; ++run) {
        CAPTURE(run);
        FakeDiscordEnd end;
        Lines lines;
        auto output = std::make_unique<DiscordOutput>("1234567890", DiscordChoices{},
                                                      systemDiscordTransport(), thisProcessId(),
                                                      lines.report());
        REQUIRE(end.accept(kLimit));
        REQUIRE(readFrame(end));
        // Discord's refusal, and its end, before the program reads a byte of it.
        REQUIRE(end.write(discordFrameBytes(DiscordOpcode::Close,
                                            R"({"code":4000,"message":"Invalid Client ID"})")));
        end.close();
        REQUIRE(lines.waitForCount(1));
        // The output is ended before the lines are taken, so a second line written while it shuts
        // down would also break the count of one.
        output.reset();
        const std::vector<std::string> told = lines.taken();
        REQUIRE(told.size() == 1);
        CHECK(told[0].starts_with("quillcast: --discord: Discord refused the application id "
                                  "1234567890 (Invalid Client ID)"));
    }
}

TEST_CASE("the first activity of a Kodi song through this system's transport waits for its "
          "course, and shows its bar")
{
    FakeDiscordEnd end;
    Lines lines;
    DiscordOutput output("1234567890", DiscordChoices{}, systemDiscordTransport(), thisProcessId(),
                         lines.report());
    REQUIRE(end.accept(kLimit));
    REQUIRE(readFrame(end));
    REQUIRE(end.write(discordFrameBytes(DiscordOpcode::Frame,
                                        R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})")));
    // Waiting for the first line puts the handshake behind us. Otherwise the silence checked below
    // could merely mean that the session was not ready yet.
    REQUIRE(lines.waitForCount(1));

    NowPlaying named = song("Song");
    // The source is what sets this song apart from the one in the first test, which was sent
    // without any progress.
    named.source = MediaCenter::Kodi;
    output.show(named, NowPlayingParts::every());
    // Kodi tells the course a moment later: nothing is sent before it.
    CHECK_FALSE(end.read(1, 500ms));
    NowPlaying withCourse = named;
    withCourse.progress = Progress{30'000ms, 200'000ms, 1.0, Progress::Clock::now()};
    output.show(withCourse, NowPlayingParts::every());
    const auto command = readFrame(end);
    REQUIRE(command);
    const auto activity = nlohmann::json::parse(command->payload)["args"]["activity"];
    // Required before indexing: the json is const, and looking up a missing key in it with [] is
    // undefined behaviour.
    REQUIRE(activity.contains("timestamps"));
    // The start and end depend on when the progress was taken, so only their distance is compared:
    // the 200'000 ms given above as the song's length.
    CHECK(activity["timestamps"]["end"].get<long long>() -
              activity["timestamps"]["start"].get<long long>() ==
          200'000);
}

TEST_CASE("Discord's settings as its output takes them: each row's value, empty at its default")
{
    // std::get throws if the pattern was not read as a format, so a mistyped pattern fails the
    // test instead of comparing wrongly.
    const auto format = [](std::string_view pattern) {
        return std::get<NowPlayingFormat>(NowPlayingFormat::read(pattern));
    };
    const struct
    {
        const char *name;
        SettingValues values;
        DiscordChoices choices;
    } rows[] = {
        {"none: the defaults", {}, {}},
        {"empty values: the defaults",
         {{"DiscordStatus", ""},
          {"DiscordMusic", ""},
          {"DiscordVideo", ""},
          {"DiscordOtherVideo", ""},
          {"DiscordPaused", ""},
          {"DiscordDetails", ""},
          {"DiscordState", ""},
          {"DiscordLinks", ""}},
         {}},
        {"each one chosen",
         {{"DiscordStatus", "name"},
          {"DiscordMusic", "false"},
          {"DiscordVideo", "false"},
          {"DiscordOtherVideo", "true"},
          {"DiscordPaused", "keep"},
          {"DiscordDetails", "{show}"},
          {"DiscordState", "S{season}"},
          {"DiscordLinks", "false"}},
         {.status = DiscordStatus::Name,
          .music = false,
          .video = false,
          .otherVideo = true,
          .keepPaused = true,
          .details = format("{show}"),
          .state = format("S{season}"),
          .links = false}},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        // The choices are compared whole, so a setting that spills into another field fails its
        // row too.
        CHECK(discordChoicesOf(row.values) == row.choices);
    }
}
