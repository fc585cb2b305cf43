#include "common/discordactivity.h"
#include "common/discordsession.h"
#include "core/wakeup.h"

#include "printing.h"

#include <doctest.h>
#include <nlohmann/json.hpp>

#include <deque>

using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (const int value : values)
        text.push_back(char(value));
    return text;
}

std::string frameOf(DiscordOpcode opcode, std::string_view payload)
{
    return discordFrameBytes(opcode, payload);
}

std::string readyFrame()
{
    return frameOf(DiscordOpcode::Frame,
                   R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1,"user":{"id":"1"}}})");
}

// A Discord of the test's own: what it is to send, and every byte it was sent. Shared with the
// test, so that it outlives the session's stream.
struct FakeEnd
{
    std::string toSend;
    std::string received;
    bool closed = false;     // by the peer: the next read ends the connection
    bool closedByUs = false; // the session let go of the stream
    bool writesFail = false;

    // The frames received, in order.
    std::vector<DiscordFrame> frames() const
    {
        std::string rest = received;
        std::vector<DiscordFrame> all;
        for (;;) {
            auto taken = takeDiscordFrame(rest);
            if (!std::holds_alternative<DiscordFrame>(taken))
                break;
            all.push_back(std::get<DiscordFrame>(std::move(taken)));
        }
        REQUIRE(rest.empty());
        return all;
    }
    // The SET_ACTIVITY commands received, as JSON.
    std::vector<Json> commands() const
    {
        std::vector<Json> all;
        for (const DiscordFrame &frame : frames()) {
            if (frame.opcode == DiscordOpcode::Frame)
                all.push_back(Json::parse(frame.payload));
        }
        return all;
    }
};

class FakeStream final : public DiscordStream
{
public:
    explicit FakeStream(std::shared_ptr<FakeEnd> end) : m_end(std::move(end)) {}
    ~FakeStream() override { m_end->closedByUs = true; }

    bool write(std::string_view sent) override
    {
        if (m_end->writesFail || m_end->closed)
            return false;
        m_end->received.append(sent);
        return true;
    }
    // What the peer wrote, and its end after it, in one read: as Discord's close frame and end
    // often come.
    DiscordRead read() override { return {std::exchange(m_end->toSend, {}), m_end->closed}; }
    void wait(Clock::time_point, const Wakeup &) override {}

private:
    std::shared_ptr<FakeEnd> m_end;
};

// Where Discord listens, when it does: each connect takes the next end the test put up.
struct FakeTransport final : DiscordTransport
{
    std::deque<std::shared_ptr<FakeEnd>> listening;
    int connects = 0;

    std::shared_ptr<FakeEnd> listen()
    {
        listening.push_back(std::make_shared<FakeEnd>());
        return listening.back();
    }
    std::unique_ptr<DiscordStream> connect() override
    {
        ++connects;
        if (listening.empty())
            return nullptr;
        auto end = listening.front();
        listening.pop_front();
        return std::make_unique<FakeStream>(end);
    }
    void idle(DiscordStream::Clock::time_point, const Wakeup &) override {}
};

using Clock = DiscordSession::Clock;
constexpr long kPid = 4242;

// A session on a clock that the test moves.
struct SessionFixture
{
    FakeTransport transport;
    std::vector<std::string> lines;
    DiscordSession session{"123456", kPid, transport,
                           [this](const std::string &line) { lines.push_back(line); }};
    Clock::time_point now = Clock::time_point() + 1000h;

    Clock::time_point step() { return session.step(now); }
    void want(std::optional<DiscordActivity> activity) { session.want(std::move(activity), now); }
    Clock::time_point after(std::chrono::milliseconds span)
    {
        now += span;
        return step();
    }
    // Discord up and ready to take an activity.
    std::shared_ptr<FakeEnd> ready()
    {
        auto end = transport.listen();
        end->toSend = readyFrame();
        step();
        REQUIRE(session.stream());
        REQUIRE(lines == std::vector<std::string>{
                             "quillcast: --discord: Discord reached; it shows what plays"});
        lines.clear();
        return end;
    }
};

NowPlaying song(std::string title, Playback playback = Playback::Playing)
{
    NowPlaying playing;
    playing.title = std::move(title);
    playing.text = "Band - " + playing.title;
    playing.artists = {"Band"};
    playing.playback = playback;
    playing.kind = ItemKind::Song;
    return playing;
}

std::optional<DiscordActivity> activityOf(const NowPlaying &playing)
{
    return discordActivityOf(playing);
}

Json command(const NowPlaying &playing, int nonce)
{
    return Json::parse(setActivityCommand(activityOf(playing), kPid, std::to_string(nonce)));
}

const Progress::Clock::time_point kMoment = Progress::Clock::time_point(1'700'000'000'000ms);

NowPlaying withProgress(NowPlaying playing, std::chrono::milliseconds position)
{
    playing.progress = Progress{position, 200'000ms, 1.0, kMoment};
    return playing;
}

} // namespace

TEST_CASE("Discord's frames, byte for byte")
{
    CHECK(discordFrameBytes(DiscordOpcode::Handshake, R"({"v":1})") ==
          bytes({0, 0, 0, 0, 7, 0, 0, 0}) + R"({"v":1})");
    CHECK(discordFrameBytes(DiscordOpcode::Pong, "") == bytes({4, 0, 0, 0, 0, 0, 0, 0}));
    CHECK(discordFrameBytes(DiscordOpcode::Frame, std::string(0x10203, 'x')).substr(0, 8) ==
          bytes({1, 0, 0, 0, 3, 2, 1, 0}));

    const struct
    {
        const char *name;
        std::string buffer;
        std::variant<DiscordFrameNeedsMore, DiscordFrame, std::string> expected;
        std::size_t left;
    } rows[] = {
        {"nothing", "", DiscordFrameNeedsMore{}, 0},
        {"half a header", bytes({1, 0, 0, 0}), DiscordFrameNeedsMore{}, 4},
        {"a header without all its payload", bytes({1, 0, 0, 0, 3, 0, 0, 0}) + "{}",
         DiscordFrameNeedsMore{}, 10},
        {"a frame, and the start of the next",
         bytes({3, 0, 0, 0, 2, 0, 0, 0}) + "ab" + bytes({1, 0}),
         DiscordFrame{DiscordOpcode::Ping, "ab"}, 2},
        {"a close", bytes({2, 0, 0, 0, 2, 0, 0, 0}) + "{}",
         DiscordFrame{DiscordOpcode::Close, "{}"}, 0},
        {"an empty pong", bytes({4, 0, 0, 0, 0, 0, 0, 0}), DiscordFrame{DiscordOpcode::Pong, ""},
         0},
        {"64 KiB exactly", bytes({1, 0, 0, 0, 0, 0, 1, 0}) + std::string(65536, ' '),
         DiscordFrame{DiscordOpcode::Frame, std::string(65536, ' ')}, 0},
        {"a byte over 64 KiB, told from its header alone", bytes({1, 0, 0, 0, 1, 0, 1, 0}),
         std::string("a frame of 65537 bytes, over the limit of 64 KiB"), 8},
        {"a length in the high byte", bytes({1, 0, 0, 0, 0, 0, 0, 1}),
         std::string("a frame of 16777216 bytes, over the limit of 64 KiB"), 8},
        {"an unknown opcode", bytes({5, 0, 0, 0, 0, 0, 0, 0}),
         std::string("a frame of unknown kind (opcode 5)"), 8},
        {"an opcode in the high byte", bytes({1, 0, 0, 1, 0, 0, 0, 0}),
         std::string("a frame of unknown kind (opcode 16777217)"), 8},
        {"a handshake", bytes({0, 0, 0, 0, 2, 0, 0, 0}) + "{}",
         DiscordFrame{DiscordOpcode::Handshake, "{}"}, 0},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            std::string buffer = row.buffer;
            CHECK(takeDiscordFrame(buffer) == row.expected);
            CHECK(buffer.size() == row.left);
        }
    }
}

TEST_CASE("the activity that Discord is sent for what plays")
{
    NowPlaying film = song("Am\xc3\xa9lie");
    film.kind = ItemKind::Film;
    film.artists = {};
    NowPlaying episode = song("The Unquiet Dead");
    episode.kind = ItemKind::Episode;
    episode.show = "Doctor Who";
    episode.season = 1;
    episode.episode = 3;
    episode.artists = {"Doctor Who S01E03"};
    NowPlaying fromXbmc = song("Song");
    fromXbmc.kind = ItemKind::Unknown;
    fromXbmc.artists = {"A", "B", "C"};
    NowPlaying fileOnly;
    fileOnly.text = "Band - Song.mp3";
    fileOnly.playback = Playback::Playing;
    NowPlaying oneCharacter = song("X");
    oneCharacter.artists = {"\xc3\xa9"};
    const std::string long129 = std::string(127, 'a') + "\xc3\xa9\xf0\x9f\x8e\xb5";
    NowPlaying longTexts = song(long129);
    longTexts.artists = {std::string(200, 'b')};
    NowPlaying invalidUtf8 = song("Caf\xe9");
    NowPlaying withArt = song("Song");
    withArt.art = "image://https%3a%2f%2fexample.com%2fcover.jpg/";
    withArt.album = "Album";
    NowPlaying localArt = withArt;
    localArt.art = "image://https%3a%2f%2f192.168.1.2%2fcover.jpg/";
    NowPlaying artWithoutAlbum = withArt;
    artWithoutAlbum.album = "";
    NowPlaying streamProgress = song("Radio");
    streamProgress.progress = Progress{30'000ms, std::nullopt, 1.0, kMoment};

    const struct
    {
        const char *name;
        NowPlaying playing;
        std::string activity; // the JSON of args.activity, or empty when there is none
    } rows[] = {
        {"a song: listening, title and artists", song("Song"),
         R"({"type":2,"status_display_type":1,"details":"Song","state":"Band"})"},
        {"a film: watching, no state", film,
         R"({"type":3,"status_display_type":2,"details":"Am\u00e9lie"})"},
        {"an episode: watching the show, its number and title below", episode,
         R"({"type":3,"status_display_type":2,"details":"Doctor Who",)"
         R"("state":"S01E03 \u00b7 The Unquiet Dead"})"},
        {"XBMC does not tell the kind: listening, artists joined", fromXbmc,
         R"({"type":2,"status_display_type":1,"details":"Song","state":"A, B, C"})"},
        {"no title: the caption", fileOnly,
         R"({"type":2,"status_display_type":2,"details":"Band - Song.mp3"})"},
        {"a text of one byte is padded; one character of two bytes is enough", oneCharacter,
         R"({"type":2,"status_display_type":1,"details":"X\u200b","state":"\u00e9"})"},
        {"texts cut to 128 bytes, between characters, with an ellipsis", longTexts,
         R"({"type":2,"status_display_type":1,"details":")" + std::string(125, 'a') +
             R"(\u2026","state":")" + std::string(125, 'b') + R"(\u2026"})"},
        {"invalid UTF-8 is shown as a question mark", invalidUtf8,
         R"({"type":2,"status_display_type":1,"details":"Caf?","state":"Band"})"},
        {"the bar: start and end from the position and duration",
         withProgress(song("Song"), 50'000ms),
         R"({"type":2,"status_display_type":1,"details":"Song","state":"Band",)"
         R"("timestamps":{"start":1699999950000,"end":1700000150000}})"},
        {"a stream of unknown length: a start alone", streamProgress,
         R"({"type":2,"status_display_type":1,"details":"Radio","state":"Band","timestamps":{"start":1699999970000}})"},
        {"a public picture, with the album", withArt,
         R"({"type":2,"status_display_type":1,"details":"Song","state":"Band","assets":{)"
         R"("large_image":"https://example.com/cover.jpg","large_text":"Album"}})"},
        {"a picture without an album", artWithoutAlbum,
         R"({"type":2,"status_display_type":1,"details":"Song","state":"Band","assets":{)"
         R"("large_image":"https://example.com/cover.jpg"}})"},
        {"a picture on the local network: none, nor the album", localArt,
         R"({"type":2,"status_display_type":1,"details":"Song","state":"Band"})"},
        {"paused: nothing", withProgress(song("Song", Playback::Paused), 50'000ms), ""},
        {"stopped: nothing", NowPlaying{}, ""},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const Json sent = command(row.playing, 7);
            CHECK(sent["cmd"] == "SET_ACTIVITY");
            CHECK(sent["nonce"] == "7");
            CHECK(sent["args"]["pid"] == kPid);
            if (row.activity.empty())
                CHECK(sent["args"] == Json{{"pid", kPid}});
            else
                CHECK(sent["args"]["activity"] == Json::parse(row.activity));
        }
    }
}

TEST_CASE("only a public https picture goes to Discord")
{
    const struct
    {
        const char *art;
        const char *expected;
    } rows[] = {
        {"image://https%3a%2f%2fimages.example.org%2fa%2520b.jpg/",
         "https://images.example.org/a%20b.jpg"},
        {"image://https%3a%2f%2fimages.example.org%2fa%20b.jpg/", ""},
        {"image://HTTPS%3A%2F%2Fcdn.example.com%3a8443%2fx.png/",
         "https://cdn.example.com:8443/x.png"},
        {"image://https%3a%2f%2f8.8.8.8%2fx.png/", "https://8.8.8.8/x.png"},
        {"image://https%3a%2f%2fexample.com.%2fx/", "https://example.com./x"},
        {"image://http%3a%2f%2fexample.com%2fx.jpg/", ""},
        {"image://music@%2fmusic%2fsong.flac/", ""},
        {"/music/folder.jpg", ""},
        {"https://example.com/x.jpg", ""},
        {"image://https%3a%2f%2fexample.com%2fx.jpg/transform?size=thumb", ""},
        {"image://https%3a%2f%2flocalhost%2fx.jpg/", ""},
        {"image://https%3a%2f%2fLOCALHOST.%2fx.jpg/", ""},
        {"image://https%3a%2f%2fkodi.localhost%2fx.jpg/", ""},
        {"image://https%3a%2f%2fnas.local%2fx.jpg/", ""},
        {"image://https%3a%2f%2fnas.home.arpa%2fx.jpg/", ""},
        {"image://https%3a%2f%2fnas%2fx.jpg/", ""},
        {"image://https%3a%2f%2fnas:8080%2fx.jpg/", ""},
        {"image://https%3a%2f%2f127.0.0.1%2fx.jpg/", ""},
        {"image://https%3a%2f%2f127.1%2fx.jpg/", ""},
        {"image://https%3a%2f%2f0x7f.0.0.1%2fx.jpg/", ""},
        {"image://https%3a%2f%2f10.0.0.5%2fx.jpg/", ""},
        {"image://https%3a%2f%2f172.16.0.1%2fx.jpg/", ""},
        {"image://https%3a%2f%2f172.31.255.255%2fx.jpg/", ""},
        {"image://https%3a%2f%2f192.168.0.1%2fx.jpg/", ""},
        {"image://https%3a%2f%2f169.254.1.1%2fx.jpg/", ""},
        {"image://https%3a%2f%2f100.64.0.1%2fx.jpg/", ""},
        {"image://https%3a%2f%2f0.0.0.0%2fx.jpg/", ""},
        {"image://https%3a%2f%2f[::1]%2fx.jpg/", ""},
        {"image://https%3a%2f%2f[fe80::1]%2fx.jpg/", ""},
        {"image://https%3a%2f%2fuser:pw@example.com%2fx.jpg/", ""},
        {"image://https%3a%2f%2fexample.com:%2fx.jpg/", ""},
        {"image://https%3a%2f%2fexample.com%2fx%0ay.jpg/", ""},
        {"image://https%3a%2f%2fexample.com%2fx%zz.jpg/", ""},
        {"image://https%3a%2f%2fexample.com%2fx%2/", ""},
        {"image://https%3a%2f%2f%2fx.jpg/", ""},
    };
    for (const auto &row : rows) {
        const std::string art = row.art;
        CAPTURE(art);
        CHECK(publicImageAddress(row.art) == row.expected);
    }
    // Discord takes an address of 256 characters at most.
    const std::string path(256 - std::string("https://example.com/").size(), 'p');
    CHECK(publicImageAddress("image://https%3a%2f%2fexample.com%2f" + path + "/") ==
          "https://example.com/" + path);
    CHECK(publicImageAddress("image://https%3a%2f%2fexample.com%2f" + path + "p/") == "");
}

TEST_CASE("the handshake, then the first change at once")
{
    SessionFixture fixture;
    fixture.want(activityOf(song("Song")));
    auto end = fixture.transport.listen();
    fixture.step();
    REQUIRE(end->frames().size() == 1);
    CHECK(end->received == bytes({0, 0, 0, 0, 28, 0, 0, 0}) + R"({"client_id":"123456","v":1})");

    // Nothing is sent before Discord is ready.
    fixture.after(1s);
    CHECK(end->frames().size() == 1);
    end->toSend = readyFrame();
    fixture.after(10ms);
    const auto commands = end->commands();
    REQUIRE(commands.size() == 1);
    CHECK(commands[0] == command(song("Song"), 1));
    CHECK(fixture.lines ==
          std::vector<std::string>{"quillcast: --discord: Discord reached; it shows what plays"});
}

TEST_CASE("one update per 15 s: the latest change once they are over, and only a change")
{
    SessionFixture fixture;
    auto end = fixture.ready();
    const NowPlaying first = withProgress(song("First"), 10'000ms);
    fixture.want(activityOf(first));
    fixture.step();
    REQUIRE(end->commands().size() == 1);

    // Two changes within the 15 s: nothing until they are over, then the latest.
    const Clock::time_point firstSent = fixture.now;
    fixture.want(activityOf(song("Second")));
    CHECK(fixture.after(5s) == firstSent + 15s);
    fixture.want(activityOf(song("Third")));
    CHECK(fixture.after(5s) == firstSent + 15s);
    fixture.after(5s - 1ms);
    CHECK(end->commands().size() == 1);
    fixture.after(1ms);
    REQUIRE(end->commands().size() == 2);
    CHECK(end->commands()[1] == command(song("Third"), 2));

    // Changed and changed back within the 15 s: Discord already shows it.
    fixture.want(activityOf(song("Fourth", Playback::Paused)));
    fixture.after(1s);
    fixture.want(activityOf(song("Third")));
    fixture.after(20s);
    CHECK(end->commands().size() == 2);

    // Long after the last update, pausing clears the activity once no next item came within
    // 2 s, as one does at a change of item.
    fixture.want(activityOf(song("Third", Playback::Paused)));
    CHECK(fixture.step() == fixture.now + 2s);
    fixture.after(2s - 1ms);
    CHECK(end->commands().size() == 2);
    fixture.after(1ms);
    REQUIRE(end->commands().size() == 3);
    CHECK(end->commands()[2] == Json::parse(R"({"cmd":"SET_ACTIVITY","args":{"pid":4242},)"
                                            R"("nonce":"3"})"));
    CHECK(fixture.lines.empty());
}

TEST_CASE("a seek of less than 2 s moves no bar")
{
    SessionFixture fixture;
    auto end = fixture.ready();
    fixture.want(activityOf(withProgress(song("Song"), 50'000ms)));
    fixture.step();
    const struct
    {
        std::chrono::milliseconds position;
        bool sent;
    } rows[] = {{51'999ms, false}, {48'001ms, false}, {52'000ms, true}, {45'000ms, true}};
    std::size_t sent = 1;
    for (const auto &row : rows) {
        CAPTURE(row.position.count());
        // Played on as expected to the new position: the bar is the one shown...
        fixture.want(activityOf(withProgress(song("Song"), 50'000ms)));
        fixture.after(16s);
        const std::size_t before = end->commands().size();
        fixture.want(activityOf(withProgress(song("Song"), row.position)));
        fixture.after(16s);
        CHECK(end->commands().size() - before == (row.sent ? 1u : 0u));
        sent = end->commands().size();
    }
    CHECK(sent >= 3);
}

TEST_CASE("each ping is answered with a pong of the same bytes")
{
    SessionFixture fixture;
    auto end = fixture.ready();
    const std::string payloads[] = {"", R"({"n":1})", std::string("\x00\xff", 2)};
    for (const std::string &payload : payloads)
        end->toSend += frameOf(DiscordOpcode::Ping, payload);
    end->toSend += frameOf(DiscordOpcode::Pong, "ignored");
    fixture.after(1s);
    const auto frames = end->frames();
    REQUIRE(frames.size() == 4);
    for (std::size_t index = 0; index < 3; ++index)
        CHECK(frames[index + 1] == DiscordFrame{DiscordOpcode::Pong, payloads[index]});
    CHECK(fixture.session.stream());
}

TEST_CASE("a refused application id: one line that names it, and no more tries")
{
    for (const int code : {4000, 4005}) {
        CAPTURE(code);
        SessionFixture fixture;
        auto end = fixture.transport.listen();
        end->toSend = frameOf(DiscordOpcode::Close, R"({"code":)" + std::to_string(code) +
                                                        R"(,"message":"Invalid Client ID"})");
        // Looked for long ago: nothing is due again, not a moment that has passed.
        fixture.now += 1h;
        CHECK(fixture.step() >= fixture.now + 1h);
        CHECK(end->closedByUs);
        REQUIRE(fixture.lines.size() == 1);
        CHECK(fixture.lines[0] ==
              "quillcast: --discord: Discord refused the application id 123456 (Invalid Client "
              "ID): copy the Application ID of your application from Discord's developer "
              "portal, https://discord.com/developers/applications; nothing more is sent to "
              "Discord");
        fixture.transport.listen();
        fixture.after(1h);
        fixture.after(1h);
        CHECK(fixture.transport.connects == 1);
        CHECK(fixture.lines.size() == 1);
    }
    // Another code closes this connection only.
    SessionFixture fixture;
    auto end = fixture.ready();
    end->toSend = frameOf(DiscordOpcode::Close, R"({"code":1000,"message":"bye"})");
    fixture.step();
    CHECK(fixture.lines == std::vector<std::string>{"quillcast: --discord: Discord closed the "
                                                    "connection (bye); looking for it again "
                                                    "every 10 s"});
    fixture.lines.clear();
    fixture.now += 10s;
    fixture.ready();
}

TEST_CASE("Discord's error: one line with its message, once per kind, and on it goes")
{
    SessionFixture fixture;
    auto end = fixture.ready();
    const auto error = [](int code, const std::string &message) {
        return frameOf(DiscordOpcode::Frame,
                       R"({"cmd":"SET_ACTIVITY","evt":"ERROR","nonce":"1","data":{"code":)" +
                           std::to_string(code) + R"(,"message":")" + message + R"("}})");
    };
    end->toSend = error(4000, R"(child \"activity\" fails)") + error(4000, "again") +
                  error(5000, "other\\nline");
    fixture.step();
    CHECK(fixture.lines ==
          std::vector<std::string>{
              "quillcast: --discord: Discord answered SET_ACTIVITY with error 4000: child "
              "\"activity\" fails",
              "quillcast: --discord: Discord answered SET_ACTIVITY with error 4000: again",
              "quillcast: --discord: Discord answered SET_ACTIVITY with error 5000: other?line"});
    fixture.lines.clear();
    end->toSend = error(4000, R"(child \"activity\" fails)");
    fixture.want(activityOf(song("Song")));
    fixture.step();
    CHECK(fixture.lines.empty());
    CHECK(end->commands().size() == 1);
    CHECK(fixture.session.stream());
}

TEST_CASE("a peer that is not Discord: closed, one line, looked for again 10 s later")
{
    const struct
    {
        const char *name;
        std::string sent;
        std::chrono::milliseconds wait;
        std::string line;
    } rows[] = {
        {"a frame over 64 KiB", bytes({1, 0, 0, 0, 1, 0, 1, 0}), 0ms,
         "Discord's socket sent a frame of 65537 bytes, over the limit of 64 KiB; closed, "
         "looking again in 10 s"},
        {"an unknown opcode", bytes({9, 0, 0, 0, 0, 0, 0, 0}), 0ms,
         "Discord's socket sent a frame of unknown kind (opcode 9); closed, looking again in 10 s"},
        {"a handshake, which only Discord's clients send",
         frameOf(DiscordOpcode::Handshake, R"({"v":1})"), 0ms,
         "Discord's socket sent a handshake, which only Discord's clients send; closed, looking "
         "again in 10 s"},
        {"bytes that are not JSON", frameOf(DiscordOpcode::Frame, "{\"evt\":"), 0ms,
         "Discord's socket sent bytes that are not a JSON object; closed, looking again in 10 s"},
        {"JSON that is not an object", frameOf(DiscordOpcode::Frame, "[1]"), 0ms,
         "Discord's socket sent bytes that are not a JSON object; closed, looking again in 10 s"},
        {"no answer to the handshake", "", 5s,
         "no answer to the handshake within 5 s: what listens there is not Discord"},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            SessionFixture fixture;
            auto end = fixture.transport.listen();
            end->toSend = row.sent;
            fixture.step();
            fixture.after(row.wait - 1ms);
            CHECK(end->closedByUs == (row.wait > 0ms ? false : true));
            fixture.after(1ms);
            CHECK(end->closedByUs);
            CHECK(fixture.lines == std::vector<std::string>{"quillcast: --discord: " + row.line});

            // The same peer again: looked for 10 s later, and not told twice.
            auto again = fixture.transport.listen();
            again->toSend = row.sent;
            fixture.after(10s - 1ms);
            CHECK(fixture.transport.connects == 1);
            fixture.after(1ms);
            CHECK(fixture.transport.connects == 2);
            fixture.after(row.wait);
            CHECK(again->closedByUs);
            CHECK(fixture.lines.size() == 1);

            // Then the real Discord.
            auto real = fixture.transport.listen();
            real->toSend = readyFrame();
            fixture.after(10s);
            CHECK(fixture.session.stream());
            CHECK(fixture.lines.back() == "quillcast: --discord: Discord reached; it shows what "
                                          "plays");
        }
    }
}

TEST_CASE("Discord absent, then up, closed, and back: looked for every 10 s, quietly")
{
    SessionFixture fixture;
    fixture.want(activityOf(song("Song")));
    const Clock::time_point start = fixture.now;
    CHECK(fixture.step() == start + 10s);
    CHECK(fixture.after(10s) == start + 20s);
    CHECK(fixture.transport.connects == 2);
    CHECK(fixture.lines.empty());

    auto end = fixture.transport.listen();
    end->toSend = readyFrame();
    fixture.after(10s);
    CHECK(end->commands().size() == 1);
    CHECK(fixture.lines.size() == 1);

    // Closed: told once; the next look finds nothing, quietly.
    end->closed = true;
    fixture.after(1s);
    CHECK(fixture.lines.back() ==
          "quillcast: --discord: Discord closed the connection; looking for it again every 10 s");
    fixture.after(10s);
    CHECK(fixture.transport.connects == 4);
    CHECK(fixture.lines.size() == 2);

    // Back: reached, and shown the activity at once, though the last update was just now.
    auto back = fixture.transport.listen();
    back->toSend = readyFrame();
    fixture.after(10s);
    CHECK(fixture.lines.size() == 3);
    CHECK(back->commands() == std::vector<Json>{command(song("Song"), 2)});

    // A write that fails is a close too.
    back->writesFail = true;
    fixture.want(activityOf(song("Next")));
    fixture.after(20s);
    CHECK(back->closedByUs);
    CHECK(fixture.lines.size() == 4);
}

TEST_CASE("a refused id told the first time: the close frame and the end in one read, at every "
          "split of the bytes")
{
    const std::string close =
        frameOf(DiscordOpcode::Close, R"({"code":4000,"message":"Invalid Client ID"})");
    for (std::size_t split = 0; split <= close.size(); ++split) {
        CAPTURE(split);
        SessionFixture fixture;
        auto end = fixture.transport.listen();
        end->toSend = close.substr(0, split);
        fixture.step();
        // The rest comes with the end of the connection.
        end->toSend = close.substr(split);
        end->closed = true;
        fixture.after(10ms);
        CHECK(end->closedByUs);
        REQUIRE(fixture.lines.size() == 1);
        CHECK(fixture.lines[0].starts_with(
            "quillcast: --discord: Discord refused the application id 123456 (Invalid Client ID)"));
        // One handshake, and no look again.
        CHECK(end->frames().size() == 1);
        fixture.transport.listen();
        fixture.after(1h);
        CHECK(fixture.transport.connects == 1);
        CHECK(fixture.lines.size() == 1);
    }
}

TEST_CASE("frames that came before the end are all taken: an error, then a close, then the end")
{
    SessionFixture fixture;
    auto end = fixture.ready();
    end->toSend =
        frameOf(DiscordOpcode::Frame, R"({"cmd":"SET_ACTIVITY","evt":"ERROR","data":{"code":4000,)"
                                      R"("message":"bad"}})") +
        frameOf(DiscordOpcode::Close, R"({"code":1000,"message":"bye"})");
    end->closed = true;
    fixture.step();
    CHECK(fixture.lines ==
          std::vector<std::string>{
              "quillcast: --discord: Discord answered SET_ACTIVITY with error 4000: bad",
              "quillcast: --discord: Discord closed the connection (bye); looking for it again "
              "every 10 s"});
}

namespace {

// A song that Kodi has named, with its course once Kodi has told it.
NowPlaying kodiSong(std::string title, bool courseTold)
{
    NowPlaying playing = song(std::move(title));
    playing.source = MediaCenter::Kodi;
    if (courseTold)
        playing = withProgress(std::move(playing), 1'000ms);
    return playing;
}

} // namespace

TEST_CASE("a new item's first activity waits for its course, at most 3 s")
{
    const struct
    {
        const char *name;
        NowPlaying named;
        std::optional<std::chrono::milliseconds> courseAfter; // none: never told
        std::chrono::milliseconds sentAfter;
        bool withBar;
    } rows[] = {
        {"the course told at once: sent at once", kodiSong("Song", true), std::nullopt, 0ms, true},
        {"the course told 1.2 s later: sent then, with the bar", kodiSong("Song", false), 1200ms,
         1200ms, true},
        {"the course never told: sent at 3 s without a bar", kodiSong("Song", false), std::nullopt,
         3000ms, false},
        {"the course told after 3 s: the first goes without it", kodiSong("Song", false), 3500ms,
         3000ms, false},
        {"XBMC, which tells no course: sent at once", song("Song"), std::nullopt, 0ms, false},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            SessionFixture fixture;
            auto end = fixture.ready();
            const Clock::time_point named = fixture.now;
            fixture.want(activityOf(row.named));
            std::optional<Clock::time_point> sentAt;
            // The session is stepped as its thread would be: at every moment it asks for, and
            // whenever a new state is handed over.
            for (auto at = 0ms; at <= 5000ms; at += 100ms) {
                fixture.now = named + at;
                if (row.courseAfter && at == *row.courseAfter)
                    fixture.want(activityOf(kodiSong("Song", true)));
                const Clock::time_point next = fixture.step();
                if (!sentAt && !end->commands().empty())
                    sentAt = fixture.now;
                if (!sentAt && next < named + at + 100ms) {
                    fixture.now = next;
                    fixture.step();
                    if (!end->commands().empty())
                        sentAt = fixture.now;
                }
            }
            REQUIRE(sentAt);
            CHECK(*sentAt - named == row.sentAfter);
            const Json first = end->commands().front();
            CHECK(first["args"]["activity"].contains("timestamps") == row.withBar);
        }
    }
}

TEST_CASE("Discord's 15 s count starts at the first activity's send, after the wait")
{
    SessionFixture fixture;
    auto end = fixture.ready();
    const Clock::time_point named = fixture.now;
    fixture.want(activityOf(kodiSong("First", false)));
    CHECK(fixture.step() == named + 3s);
    fixture.after(3s);
    REQUIRE(end->commands().size() == 1);
    // The next song, told with its course: it waits for the 15 s from that send.
    fixture.want(activityOf(kodiSong("Second", true)));
    CHECK(fixture.after(1s) == named + 18s);
    fixture.now = named + 18s;
    fixture.step();
    CHECK(end->commands().size() == 2);
    // A pause clears the activity as soon as Discord takes an update, without a wait.
    fixture.want(activityOf(song("Second", Playback::Paused)));
    fixture.now = named + 33s;
    fixture.step();
    REQUIRE(end->commands().size() == 3);
    CHECK_FALSE(end->commands()[2]["args"].contains("activity"));
}

TEST_CASE("the cover: Kodi's own public picture, else the Cover Art Archive's for the release, "
          "else for its release group")
{
    constexpr const char *kRelease = "1e0eee38-a9f6-49bf-84d0-45d0647799af";
    constexpr const char *kGroup = "5A2C1E1C-9A7E-3DB4-8D8E-6A9E4C8F0B1D";
    const struct
    {
        const char *name;
        const char *art;
        std::string release;
        std::string group;
        std::string image;
    } rows[] = {
        {"Kodi's public picture comes first", "image://https%3a%2f%2fexample.com%2fc.jpg/",
         kRelease, kGroup, "https://example.com/c.jpg"},
        {"a picture on this PC is passed over for the release",
         "image://music@%2fmusic%2fsong.flac/", kRelease, kGroup,
         std::string("https://coverartarchive.org/release/") + kRelease + "/front-500"},
        {"no release: the release group, in small letters", "", "", kGroup,
         "https://coverartarchive.org/release-group/5a2c1e1c-9a7e-3db4-8d8e-6a9e4c8f0b1d/"
         "front-500"},
        {"a release that is no UUID: the release group", "", "not-an-id", kGroup,
         "https://coverartarchive.org/release-group/5a2c1e1c-9a7e-3db4-8d8e-6a9e4c8f0b1d/"
         "front-500"},
        {"none of them: no picture", "", "", "", ""},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            NowPlaying playing = song("Song");
            playing.album = "Album";
            playing.art = row.art;
            playing.musicBrainz.release = row.release;
            playing.musicBrainz.releaseGroup = row.group;
            const std::optional<DiscordActivity> activity = activityOf(playing);
            REQUIRE(activity);
            CHECK(activity->largeImage == row.image);
            CHECK(activity->largeText == (row.image.empty() ? "" : "Album"));
        }
    }
}

TEST_CASE("an id that is not a well-formed UUID makes no address")
{
    const char *const ids[] = {
        "",
        "1e0eee38-a9f6-49bf-84d0-45d0647799a",   // one digit short
        "1e0eee38-a9f6-49bf-84d0-45d0647799aff", // one digit over
        "1e0eee38a9f6-49bf-84d0-45d0647799af0",  // a hyphen out of place
        "1e0eee38-a9f6-49bf-84d0-45d0647799ag",  // not hexadecimal
        "1e0eee38-a9f6-49bf-84d0/45d0647799af",  // a slash
        "../../../../../../../../../../../../",  // dots and slashes
        "1e0eee38-a9f6-49bf-84d0-45d0647799a ",  // a blank
        " 1e0eee38-a9f6-49bf-84d0-45d0647799a",
        "https://example.com/x.jpg?aaaaaaaaaaa",  // an address of 36 characters
        "1e0eee38-a9f6-49bf-84d0-45d0647799af\n", // a line break after it
        "1e0eee38-a9f6-49bf-84d0-45d06477\xc3\xa9"
        "a",
    };
    for (const std::string id : ids) {
        CAPTURE(id);
        CHECK(coverArtArchiveAddress(id, false).empty());
        CHECK(coverArtArchiveAddress(id, true).empty());
        NowPlaying playing = song("Song");
        playing.musicBrainz.release = id;
        playing.musicBrainz.releaseGroup = id;
        CHECK(activityOf(playing)->largeImage.empty());
    }
    CHECK(coverArtArchiveAddress("00000000-0000-0000-0000-000000000000", true) ==
          "https://coverartarchive.org/release-group/00000000-0000-0000-0000-000000000000/"
          "front-500");
}

TEST_CASE("what follows \"Listening to\": status_display_type for each kind and each choice")
{
    NowPlaying film = song("Film");
    film.kind = ItemKind::Film;
    film.artists = {};
    NowPlaying episode = song("Episode");
    episode.kind = ItemKind::Episode;
    episode.show = "Show";
    NowPlaying noArtist = song("Song");
    noArtist.artists = {};
    NowPlaying fromXbmc = song("Song");
    fromXbmc.kind = ItemKind::Unknown;
    const std::optional<DiscordStatus> byKind;
    const struct
    {
        const char *name;
        NowPlaying playing;
        std::optional<DiscordStatus> chosen;
        int shown;
    } rows[] = {
        {"a song, by kind: the artists", song("Song"), byKind, 1},
        {"an item of unknown kind, by kind: the artists", fromXbmc, byKind, 1},
        {"a film, by kind: the title", film, byKind, 2},
        {"an episode, by kind: the title", episode, byKind, 2},
        {"a song without artists, by kind: the title", noArtist, byKind, 2},
        {"a song, the name chosen", song("Song"), DiscordStatus::Name, 0},
        {"a song, the title chosen", song("Song"), DiscordStatus::Title, 2},
        {"a film, the name chosen", film, DiscordStatus::Name, 0},
        {"a film, the artist chosen: it has none, so the title", film, DiscordStatus::Artist, 2},
        {"an episode, the artist chosen: its number and title", episode, DiscordStatus::Artist, 1},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const Json sent = Json::parse(setActivityCommand(
                discordActivityOf(row.playing, {.status = row.chosen}), kPid, "1"));
            CHECK(sent["args"]["activity"]["status_display_type"] == row.shown);
            // What is shown is never empty.
            if (row.shown == 1)
                CHECK_FALSE(sent["args"]["activity"]["state"].get<std::string>().empty());
        }
    }
}
