/*
 * Checks what the program sends to Discord and how it keeps the connection, on a peer and a clock
 * held in memory. One half is plain conversion: what plays becomes an activity and then a
 * SET_ACTIVITY command, and the tests compare the JSON with literals. The other half drives a
 * session: a test queues a FakeEnd on the transport, moves the fixture's clock and steps the
 * session, which connects, reads what the end has to send and appends its own frames there. The
 * end is shared between test and stream, so its bytes and flags can still be read once the session
 * has dropped the connection. An end must be queued before the step that is to find it, and time
 * passes only when a test moves it.
 */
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

// Builds a string from byte values, zero bytes included. A plain literal would stop at its first
// zero, and a frame header is mostly zeros. Values run from 0 to 255; those above 127 keep their
// bits in a char, whether it is signed or not.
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

// What Discord answers to a handshake. The session holds its activity back until this frame has
// come, so a test that wants commands has to send it first.
std::string readyFrame()
{
    return frameOf(DiscordOpcode::Frame,
                   R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1,"user":{"id":"1"}}})");
}

// A Discord of the test's own: what it is to send, and every byte it was sent. Shared with the
// test, so that it outlives the session's stream.
struct FakeEnd
{
    // Taken whole and emptied by the next read. Assigning replaces what has not been read yet, so
    // a test that wants several frames in one read joins them into one string.
    std::string toSend;
    // Grows over the life of the connection and is not cleared, so counts and indexes taken from
    // it run from the connection's start. The first frame in it is the handshake.
    std::string received;
    bool closed = false;     // by the peer: the next read ends the connection
    bool closedByUs = false; // the session let go of the stream
    // Makes writes fail while reads still go on as before, which is how a broken connection shows
    // itself when the session has something to send.
    bool writesFail = false;

    // The frames received, in order.
    std::vector<DiscordFrame> frames() const
    {
        // takeDiscordFrame removes what it takes from its argument, so it works on a copy, and
        // frames() can be called again and again on the same bytes.
        std::string rest = received;
        std::vector<DiscordFrame> all;
        for (;;) {
            auto taken = takeDiscordFrame(rest);
            // Two results end the loop: the need for more bytes, which an empty buffer gives too,
            // and the text of an error. The check on the rest tells them apart from a clean
            // finish.
            if (!std::holds_alternative<DiscordFrame>(taken))
                break;
            all.push_back(std::get<DiscordFrame>(std::move(taken)));
        }
        // Bytes left over mean that the session wrote half a frame or a malformed one. The test
        // stops here instead of comparing a list that is too short.
        REQUIRE(rest.empty());
        return all;
    }
    // The SET_ACTIVITY commands received, as JSON.
    std::vector<Json> commands() const
    {
        std::vector<Json> all;
        for (const DiscordFrame &frame : frames()) {
            // Leaves out the handshake and the pongs, which have opcodes of their own. Index 0 is
            // therefore the first command, while in frames() it is the handshake.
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
    // The session owns the stream, so the destructor runs when it lets go of the connection. The
    // flag lives in the shared end, where the test can still read it.
    ~FakeStream() override { m_end->closedByUs = true; }

    bool write(std::string_view sent) override
    {
        // Once the test has set closed, a write fails even before a read has told the session of
        // the end.
        if (m_end->writesFail || m_end->closed)
            return false;
        m_end->received.append(sent);
        return true;
    }
    // What the peer wrote, and its end after it, in one read: as Discord's close frame and end
    // often come.
    DiscordRead read() override { return {std::exchange(m_end->toSend, {}), m_end->closed}; }
    // Returns at once: the tests call step themselves and move the clock by hand, so a wait of
    // hours costs no time.
    void wait(Clock::time_point, const Wakeup &) override {}

private:
    std::shared_ptr<FakeEnd> m_end;
};

// Where Discord listens, when it does: each connect takes the next end the test put up.
struct FakeTransport final : DiscordTransport
{
    // The order of listen calls is the order in which connections get their ends.
    std::deque<std::shared_ptr<FakeEnd>> listening;
    // Counts the tries that found nobody too, so a test can tell a look that failed from no look
    // at all.
    int connects = 0;

    std::shared_ptr<FakeEnd> listen()
    {
        listening.push_back(std::make_shared<FakeEnd>());
        return listening.back();
    }
    std::unique_ptr<DiscordStream> connect() override
    {
        ++connects;
        // Nobody listens: the session gets no stream, and has to look again later.
        if (listening.empty())
            return nullptr;
        // Taken out of the queue, so one end serves one connection. A session that connects again
        // needs another listen call first.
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
    // The order of these members matters. The session is given the transport and a callback that
    // writes to lines, so both are declared before it: they exist when it is built, and still
    // exist when it is destroyed.
    FakeTransport transport;
    std::vector<std::string> lines;
    DiscordSession session{"123456", kPid, transport,
                           [this](const std::string &line) { lines.push_back(line); }};
    // Far from the clock's epoch, so a time_point left at its default is long past and can't be
    // mistaken for the present moment.
    Clock::time_point now = Clock::time_point() + 1000h;

    // Returns the moment at which the session wants to be stepped next. Several tests check that
    // moment as well as what was sent.
    Clock::time_point step() { return session.step(now); }
    void want(std::optional<DiscordActivity> activity) { session.want(std::move(activity), now); }
    Clock::time_point after(std::chrono::milliseconds span)
    {
        // The clock moves first, so the step sees the new time. Whatever fell due in between is
        // handled in this one step, at the later moment.
        now += span;
        return step();
    }
    // Discord up and ready to take an activity.
    std::shared_ptr<FakeEnd> ready()
    {
        // The end and its answer are put up before the step, so that a single step connects, sends
        // the handshake and reads READY.
        auto end = transport.listen();
        end->toSend = readyFrame();
        step();
        REQUIRE(session.stream());
        // Compares the whole list, so a fixture that has already told something must have its
        // lines cleared before ready is called again.
        REQUIRE(lines == std::vector<std::string>{
                             "quillcast: --discord: Discord reached; it shows what plays"});
        // Leaves the list empty, so a test that follows sees just the lines it caused. The
        // handshake stays in the end's received bytes.
        lines.clear();
        return end;
    }
};

// An item with a title, one artist and no progress. The source keeps its default value, and an
// item like this is sent without a wait for its course; kodiSong is the variant that waits.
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

// The expected command is built by the function that the session's own commands are compared with.
// Such a comparison tells which activity was sent and under which nonce; the form of the JSON is
// checked against literals in the tests of the activity.
Json command(const NowPlaying &playing, int nonce)
{
    return Json::parse(setActivityCommand(activityOf(playing), kPid, std::to_string(nonce)));
}

// A fixed moment at which positions are measured, so timestamps can be written out as literals. At
// position 50 s the bar starts at 1700000000000 - 50000 = 1699999950000, and with the 200 s
// duration it ends at 1700000150000.
const Progress::Clock::time_point kMoment = Progress::Clock::time_point(1'700'000'000'000ms);

NowPlaying withProgress(NowPlaying playing, std::chrono::milliseconds position)
{
    // The fields are position, duration, rate and the moment of measuring. As the moment is fixed,
    // two calls with the same position give the same bar, and a different position shifts the bar
    // by exactly the difference.
    playing.progress = Progress{position, 200'000ms, 1.0, kMoment};
    return playing;
}

} // namespace

TEST_CASE("Discord's frames, byte for byte")
{
    // The header is two 32-bit numbers, low byte first: the opcode, then the payload's length,
    // here 7.
    CHECK(discordFrameBytes(DiscordOpcode::Handshake, R"({"v":1})") ==
          bytes({0, 0, 0, 0, 7, 0, 0, 0}) + R"({"v":1})");
    CHECK(discordFrameBytes(DiscordOpcode::Pong, "") == bytes({4, 0, 0, 0, 0, 0, 0, 0}));
    // The length 0x10203 has a different value in each of its lower bytes, so a wrong byte order
    // would show. It is also over the 64 KiB that takeDiscordFrame accepts: the limit holds for
    // reading, not for building a frame.
    CHECK(discordFrameBytes(DiscordOpcode::Frame, std::string(0x10203, 'x')).substr(0, 8) ==
          bytes({1, 0, 0, 0, 3, 2, 1, 0}));

    const struct
    {
        const char *name;
        std::string buffer;
        // One of three results: more bytes are needed, a frame, or the words that describe why the
        // bytes can't be a frame.
        std::variant<DiscordFrameNeedsMore, DiscordFrame, std::string> expected;
        // The bytes that must remain in the buffer. A frame is removed with its header; when more
        // is needed or the frame is refused, the buffer stays as it was. A header that promises 3
        // bytes and has 2 leaves 8 + 2 = 10. The refused lengths show that all four bytes count:
        // 1, 0, 1, 0 is 1 + 65536 = 65537, and a 1 in the high byte is 16777216.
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
        // doctest runs the test case again for each subcase, so a row starts with fresh objects.
        // The subcases of a loop share one place in the source and are told apart by name, so the
        // names in a table must differ.
        SUBCASE(row.name)
        {
            // A copy, because the rows are const and the call below takes its frame out of the
            // string it is given.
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
    // The artists hold a caption for the episode, yet the expected second line is made from
    // season, episode and title: S01E03, a middle dot, then the title.
    episode.artists = {"Doctor Who S01E03"};
    NowPlaying fromXbmc = song("Song");
    fromXbmc.kind = ItemKind::Unknown;
    fromXbmc.artists = {"A", "B", "C"};
    NowPlaying fileOnly;
    fileOnly.text = "Band - Song.mp3";
    fileOnly.playback = Playback::Playing;
    NowPlaying oneCharacter = song("X");
    oneCharacter.artists = {"\xc3\xa9"};
    // 127 letters, a character of two bytes and one of four make 133 bytes. The result is 125
    // letters and the ellipsis, which takes three bytes: 128 in all, with no character split.
    const std::string long129 = std::string(127, 'a') + "\xc3\xa9\xf0\x9f\x8e\xb5";
    NowPlaying longTexts = song(long129);
    longTexts.artists = {std::string(200, 'b')};
    // The last byte alone is no valid UTF-8, and a JSON text has to be valid, so a question mark
    // stands in its place.
    NowPlaying invalidUtf8 = song("Caf\xe9");
    NowPlaying withArt = song("Song");
    withArt.art = "image://https%3a%2f%2fexample.com%2fcover.jpg/";
    withArt.album = "Album";
    NowPlaying localArt = withArt;
    localArt.art = "image://https%3a%2f%2f192.168.1.2%2fcover.jpg/";
    NowPlaying artWithoutAlbum = withArt;
    artWithoutAlbum.album = "";
    NowPlaying streamProgress = song("Radio");
    // No duration, so there is nothing to work out an end from. The start is still known:
    // 1700000000000 - 30000 = 1699999970000.
    streamProgress.progress = Progress{30'000ms, std::nullopt, 1.0, kMoment};

    const struct
    {
        const char *name;
        NowPlaying playing;
        // Type 2 is listening and 3 is watching. The status_display_type picks what the member
        // list shows: 1 the state line, 2 the details line. Both sides are compared as parsed
        // JSON, so the order of keys and the way a character is escaped make no difference.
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
            // Clearing means that args holds the pid and no activity key at all. Comparing the
            // whole object would also catch an activity that is present but null.
            if (row.activity.empty())
                CHECK(sent["args"] == Json{{"pid", kPid}});
            else
                CHECK(sent["args"]["activity"] == Json::parse(row.activity));
        }
    }
}

TEST_CASE("only a public https picture goes to Discord")
{
    // The address inside must be https, wrapped as Kodi wraps it and with nothing after the
    // closing slash. Hosts that mean something only on the user's own network give nothing: names
    // without a dot, local suffixes, loopback also in its short and hexadecimal forms, both ends
    // of the private 172 block, and IPv6 literals. A user name, an empty port, a broken escape or
    // a line break rule an address out too.
    const struct
    {
        const char *art;
        // The address after one round of decoding, or empty when nothing may be sent. One round is
        // the point of the first two rows: %2520 becomes %20 and stays valid, while %20 becomes a
        // blank, which no address may hold. The scheme comes out in small letters.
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
        // All the rows run in one pass here, so the address is printed with a failed check to tell
        // which row it was.
        CAPTURE(art);
        CHECK(publicImageAddress(row.art) == row.expected);
    }
    // Discord takes an address of 256 characters at most.
    const std::string path(256 - std::string("https://example.com/").size(), 'p');
    // The part before the path has 20 characters, so the path gets 236 and the address has exactly
    // 256. One more letter makes 257 and gives nothing. The limit counts the decoded address, as
    // the wrapped text is longer than that in both cases.
    CHECK(publicImageAddress("image://https%3a%2f%2fexample.com%2f" + path + "/") ==
          "https://example.com/" + path);
    CHECK(publicImageAddress("image://https%3a%2f%2fexample.com%2f" + path + "p/") == "");
}

TEST_CASE("the handshake, then the first change at once")
{
    SessionFixture fixture;
    // Handed over before there is a connection. The session has to keep it through the handshake
    // and send it once Discord is ready.
    fixture.want(activityOf(song("Song")));
    auto end = fixture.transport.listen();
    fixture.step();
    // REQUIRE ends the test case when it fails, where CHECK goes on. It stands before lines that
    // would otherwise index into a list that is too short.
    REQUIRE(end->frames().size() == 1);
    // The payload has 28 characters, which is the 28 in the header's length.
    CHECK(end->received == bytes({0, 0, 0, 0, 28, 0, 0, 0}) + R"({"client_id":"123456","v":1})");

    // Nothing is sent before Discord is ready.
    fixture.after(1s);
    CHECK(end->frames().size() == 1);
    end->toSend = readyFrame();
    fixture.after(10ms);
    const auto commands = end->commands();
    REQUIRE(commands.size() == 1);
    // Nonces are counted from 1, and the handshake doesn't use one up.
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
    // No update has gone out before this one, so there is no gap to wait for.
    fixture.step();
    REQUIRE(end->commands().size() == 1);

    // Two changes within the 15 s: nothing until they are over, then the latest.
    const Clock::time_point firstSent = fixture.now;
    fixture.want(activityOf(song("Second")));
    // The step answers with the end of the gap, counted from the send and not from this step, so a
    // second change at 5 s or 10 s doesn't push the moment back.
    CHECK(fixture.after(5s) == firstSent + 15s);
    fixture.want(activityOf(song("Third")));
    CHECK(fixture.after(5s) == firstSent + 15s);
    // 5 s + 5 s + 4.999 s is a millisecond short of the gap; the next millisecond completes it,
    // and the update goes out.
    fixture.after(5s - 1ms);
    CHECK(end->commands().size() == 1);
    fixture.after(1ms);
    REQUIRE(end->commands().size() == 2);
    // The nonce is 2, not 3: the song in between was replaced before it was sent, and a nonce
    // belongs to a command that goes out.
    CHECK(end->commands()[1] == command(song("Third"), 2));

    // Changed and changed back within the 15 s: Discord already shows it.
    fixture.want(activityOf(song("Fourth", Playback::Paused)));
    fixture.after(1s);
    fixture.want(activityOf(song("Third")));
    // What is wanted is compared with what Discord was last sent, at the time of sending. The
    // detour over a paused item, which has no activity by default, leaves no trace.
    fixture.after(20s);
    CHECK(end->commands().size() == 2);

    // Long after the last update, pausing clears the activity once no next item came within
    // 2 s, as one does at a change of item.
    fixture.want(activityOf(song("Third", Playback::Paused)));
    CHECK(fixture.step() == fixture.now + 2s);
    // The 15 s are long over, so the hold of 2 s alone delays the clear. It is checked on both
    // sides: nothing after 1.999 s, the command one millisecond later.
    fixture.after(2s - 1ms);
    CHECK(end->commands().size() == 2);
    fixture.after(1ms);
    REQUIRE(end->commands().size() == 3);
    // Written out as text instead of built by command, so the form of a clear is fixed here: the
    // pid, no activity, and the third nonce.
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
    // The bar at 50 s is what Discord shows now. The rows are measured against it: 51.999 s and
    // 48.001 s are 1.999 s away and send nothing, while 52 s is exactly 2 s away and counts as a
    // seek.
    std::size_t sent = 1;
    for (const auto &row : rows) {
        CAPTURE(row.position.count());
        // Played on as expected to the new position: the bar is the one shown...
        fixture.want(activityOf(withProgress(song("Song"), 50'000ms)));
        // 16 s is more than the 15 s between updates, so an update that is due does go out in this
        // step, and one that is missing was held back for the small difference.
        fixture.after(16s);
        // Counted after the bar was put back. Following the row that sent 52 s, going back to 50 s
        // is itself a seek of 2 s and sends a command that must not be counted for the next row.
        const std::size_t before = end->commands().size();
        fixture.want(activityOf(withProgress(song("Song"), row.position)));
        fixture.after(16s);
        CHECK(end->commands().size() - before == (row.sent ? 1u : 0u));
        sent = end->commands().size();
    }
    // Guards against a loop that sent nothing. Traced through, the count is 1 at the start and
    // after the two small seeks, 2 after the third row, and 4 at the end, since the fourth row
    // sends both the return to 50 s and the seek to 45 s.
    CHECK(sent >= 3);
}

TEST_CASE("each ping is answered with a pong of the same bytes")
{
    SessionFixture fixture;
    auto end = fixture.ready();
    // An empty payload, a JSON one and two raw bytes: the answer must copy bytes, not text. The
    // length is given for the last one, since a string made from the literal alone would end at
    // its zero byte.
    const std::string payloads[] = {"", R"({"n":1})", std::string("\x00\xff", 2)};
    for (const std::string &payload : payloads)
        end->toSend += frameOf(DiscordOpcode::Ping, payload);
    // A pong from the peer asks for nothing, so it must add no frame. All four frames arrive in a
    // single read and have to be taken one after the other.
    end->toSend += frameOf(DiscordOpcode::Pong, "ignored");
    fixture.after(1s);
    const auto frames = end->frames();
    // The handshake and three pongs. The loop below adds 1 to the index to pass over the
    // handshake.
    REQUIRE(frames.size() == 4);
    for (std::size_t index = 0; index < 3; ++index)
        CHECK(frames[index + 1] == DiscordFrame{DiscordOpcode::Pong, payloads[index]});
    CHECK(fixture.session.stream());
}

TEST_CASE("a refused application id: one line that names it, and no more tries")
{
    // Both codes mean that the id itself is refused, so trying again could not help. Each gets a
    // fixture of its own, because a session that was refused stays silent afterwards.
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
        // An end that would accept a connection. Without it a further try would fail unseen but
        // for the count; with it, the session has every chance to connect and still must not.
        fixture.transport.listen();
        fixture.after(1h);
        fixture.after(1h);
        CHECK(fixture.transport.connects == 1);
        CHECK(fixture.lines.size() == 1);
    }
    // Another code closes this connection only.
    SessionFixture fixture;
    // After READY this time, with a code that says nothing about the id. The session drops this
    // connection and keeps looking.
    auto end = fixture.ready();
    end->toSend = frameOf(DiscordOpcode::Close, R"({"code":1000,"message":"bye"})");
    fixture.step();
    CHECK(fixture.lines == std::vector<std::string>{"quillcast: --discord: Discord closed the "
                                                    "connection (bye); looking for it again "
                                                    "every 10 s"});
    // ready compares the full list of lines, so the one about the close has to go first.
    fixture.lines.clear();
    // The clock is moved without a step. A step here would look for Discord before an end is up,
    // find nobody and put the next look off by another 10 s; ready queues the end and then steps.
    fixture.now += 10s;
    fixture.ready();
}

TEST_CASE("Discord's error: one line with its message, once per kind, and on it goes")
{
    SessionFixture fixture;
    auto end = fixture.ready();
    // The message is pasted into the JSON as it is, so the caller must escape it already. The raw
    // literal below keeps its backslashes for that reason, and the last message reaches the JSON
    // parser as an escaped line break.
    const auto error = [](int code, const std::string &message) {
        return frameOf(DiscordOpcode::Frame,
                       R"({"cmd":"SET_ACTIVITY","evt":"ERROR","nonce":"1","data":{"code":)" +
                           std::to_string(code) + R"(,"message":")" + message + R"("}})");
    };
    // A kind is the code and the message together: the second error has the same code as the first
    // and is still told. The line break inside the third comes out as a question mark, which keeps
    // the message on one line.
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
    // The same code and message as before, with an activity wanted in the same step. The error
    // must stay quiet, and it must not keep the activity from being sent.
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
        // How long the session bears with this peer. Wrong bytes end the connection in the step
        // that reads them; silence ends it when the 5 s for an answer to the handshake are over.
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
            // For a wait of 0 this moves the clock back by a millisecond and the next step brings
            // it forward again, so the same lines serve both sorts of row.
            fixture.after(row.wait - 1ms);
            // Wrong bytes have closed the connection already; a silent peer still has a
            // millisecond left.
            CHECK(end->closedByUs == (row.wait > 0ms ? false : true));
            fixture.after(1ms);
            CHECK(end->closedByUs);
            CHECK(fixture.lines == std::vector<std::string>{"quillcast: --discord: " + row.line});

            // The same peer again: looked for 10 s later, and not told twice.
            auto again = fixture.transport.listen();
            again->toSend = row.sent;
            // The 10 s run from the moment of closing, which is the present moment in both sorts
            // of row. A millisecond before they are over there must be no second try.
            fixture.after(10s - 1ms);
            CHECK(fixture.transport.connects == 1);
            fixture.after(1ms);
            CHECK(fixture.transport.connects == 2);
            fixture.after(row.wait);
            CHECK(again->closedByUs);
            // The second connection failed for the same reason, and the reason was already told. A
            // new line comes when Discord itself is reached.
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
    // The step returns the moment of the next look. It is 10 s after this one, and a failed look
    // is not told.
    CHECK(fixture.step() == start + 10s);
    CHECK(fixture.after(10s) == start + 20s);
    CHECK(fixture.transport.connects == 2);
    CHECK(fixture.lines.empty());

    auto end = fixture.transport.listen();
    end->toSend = readyFrame();
    fixture.after(10s);
    // The activity was wanted before anybody listened. It has outlived two failed looks and goes
    // out in the very step that connects.
    CHECK(end->commands().size() == 1);
    CHECK(fixture.lines.size() == 1);

    // Closed: told once; the next look finds nothing, quietly.
    end->closed = true;
    fixture.after(1s);
    CHECK(fixture.lines.back() ==
          "quillcast: --discord: Discord closed the connection; looking for it again every 10 s");
    fixture.after(10s);
    // Two looks before Discord was up, one that found it and one after the close. The last found
    // nobody, and the number of lines stays at 2.
    CHECK(fixture.transport.connects == 4);
    CHECK(fixture.lines.size() == 2);

    // Back: reached, and shown the activity at once, though the last update was just now.
    auto back = fixture.transport.listen();
    back->toSend = readyFrame();
    fixture.after(10s);
    CHECK(fixture.lines.size() == 3);
    // A new connection starts with nothing shown, so the same activity is sent again although it
    // has not changed. The nonces carry on across connections, which makes this one 2.
    CHECK(back->commands() == std::vector<Json>{command(song("Song"), 2)});

    // A write that fails is a close too.
    back->writesFail = true;
    fixture.want(activityOf(song("Next")));
    // 20 s puts the step past the gap between updates, so the session does try to write. The
    // failure is treated as the end of the connection and told with a line of its own.
    fixture.after(20s);
    CHECK(back->closedByUs);
    CHECK(fixture.lines.size() == 4);
}

TEST_CASE("a refused id told the first time: the close frame and the end in one read, at every "
          "split of the bytes")
{
    const std::string close =
        frameOf(DiscordOpcode::Close, R"({"code":4000,"message":"Invalid Client ID"})");
    // The limits are included: at 0 the first read brings nothing, and at the full size it brings
    // the whole frame and the second read brings the end alone. In between, the session must keep
    // the first part of the frame and join the rest to it.
    for (std::size_t split = 0; split <= close.size(); ++split) {
        CAPTURE(split);
        SessionFixture fixture;
        auto end = fixture.transport.listen();
        end->toSend = close.substr(0, split);
        fixture.step();
        // The rest comes with the end of the connection.
        end->toSend = close.substr(split);
        // Set together with the last bytes, so one read gives both. A session that acted on the
        // end before looking at the bytes would miss the refusal and go on looking for Discord.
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
    // The end comes in the same read as both frames. They are handled in order, and the close
    // frame supplies the words in brackets; the end itself adds no line of its own.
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
    // This is what makes a song without progress wait: Kodi tells the course shortly after the
    // name, and the session gives it up to 3 s.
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
        // Counted from the moment the item was named. When it is set, the loop hands over the same
        // song again, now with its progress.
        std::optional<std::chrono::milliseconds> courseAfter; // none: never told
        std::chrono::milliseconds sentAfter;
        // Whether the first command has timestamps. A course that comes at 3.5 s is too late for
        // it, because the activity has already gone at 3 s.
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
                // Set from the start moment and not added to the last value, since the body may
                // have moved the clock to a moment between two ticks.
                fixture.now = named + at;
                // Handed over before the step, so the session sees the course at the very moment
                // the row names.
                if (row.courseAfter && at == *row.courseAfter)
                    fixture.want(activityOf(kodiSong("Song", true)));
                const Clock::time_point next = fixture.step();
                if (!sentAt && !end->commands().empty())
                    sentAt = fixture.now;
                // When the session asks for a moment before the next tick, it is stepped right
                // then. Otherwise a send due in between would be found at the following tick and
                // get the wrong time.
                if (!sentAt && next < named + at + 100ms) {
                    fixture.now = next;
                    fixture.step();
                    if (!end->commands().empty())
                        sentAt = fixture.now;
                }
            }
            REQUIRE(sentAt);
            CHECK(*sentAt - named == row.sentAfter);
            // The first command alone is judged. A later one for the course that came afterwards
            // would have to wait for the 15 s.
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
    // 3 s of waiting and 15 s from that send make 18 s. Counting from the naming would give 15 s.
    // The second song already has its course, so nothing else delays it.
    CHECK(fixture.after(1s) == named + 18s);
    fixture.now = named + 18s;
    fixture.step();
    CHECK(end->commands().size() == 2);
    // A pause clears the activity as soon as Discord takes an update, without a wait.
    fixture.want(activityOf(song("Second", Playback::Paused)));
    // 18 s + 15 s. The clear was wanted at 18 s, so the 2 s that a clear is held back are over
    // long before the gap between updates is.
    fixture.now = named + 33s;
    fixture.step();
    REQUIRE(end->commands().size() == 3);
    CHECK_FALSE(end->commands()[2]["args"].contains("activity"));
}

TEST_CASE("the cover: Kodi's own public picture, else the Cover Art Archive's for the release, "
          "else for its release group")
{
    constexpr const char *kRelease = "1e0eee38-a9f6-49bf-84d0-45d0647799af";
    // In capitals, to show that the address is written in small letters.
    constexpr const char *kGroup = "5A2C1E1C-9A7E-3DB4-8D8E-6A9E4C8F0B1D";
    const struct
    {
        const char *name;
        const char *art;
        std::string release;
        std::string group;
        // The source that wins: a public picture first, then the release, then the release group.
        // An unusable value counts as none and passes the choice on, so an id that is no UUID
        // doesn't cost the item its cover.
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
            // The album is the caption of the picture, so without a picture it is left out too.
            CHECK(activity->largeText == (row.image.empty() ? "" : "Album"));
        }
    }
}

TEST_CASE("an id that is not a well-formed UUID makes no address")
{
    // Several of these have the 36 characters of a UUID, so checking the length alone would let
    // them through: a hyphen in the wrong place, a letter beyond f, a slash, a blank. The last one
    // is written as two literals because a hexadecimal escape would take the letter after it as
    // another digit.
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
        // The flag chooses between an address for a release (false) and one for a release group
        // (true). Both apply the same check.
        CHECK(coverArtArchiveAddress(id, false).empty());
        CHECK(coverArtArchiveAddress(id, true).empty());
        NowPlaying playing = song("Song");
        playing.musicBrainz.release = id;
        playing.musicBrainz.releaseGroup = id;
        // The item has no picture of its own, so an id let through by either field would show up
        // here as an image address.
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
    // Holds no value, which means that the kind of item decides.
    const std::optional<DiscordStatus> byKind;
    const struct
    {
        const char *name;
        NowPlaying playing;
        std::optional<DiscordStatus> chosen;
        // The number sent: 0 the application's name, 1 the state line, 2 the details line. A
        // choice gives way when its line is missing: a film has no artist, so asking for the
        // artist gives 2.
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

TEST_CASE("which kinds Discord shows: by Kodi's item type, the unknown kind, and XBMC")
{
    // With nothing set, music and video are shown and other video is not.
    const DiscordChoices byDefault;
    const DiscordChoices allOn{.otherVideo = true};
    const DiscordChoices musicOff{.music = false};
    const DiscordChoices videoOff{.video = false, .otherVideo = true};
    // The three switches are independent of one another: other video can be on while video is off.
    const DiscordChoices otherOnly{.music = false, .video = false, .otherVideo = true};
    const struct
    {
        const char *name;
        // The kind counts for Kodi's items alone. An item from XBMC is treated as music whatever
        // its kind says, so the switch for music decides.
        MediaCenter source;
        ItemKind kind;
        DiscordChoices choices;
        bool shown;
    } rows[] = {
        {"Kodi's song, by default", MediaCenter::Kodi, ItemKind::Song, byDefault, true},
        {"Kodi's audio of unknown kind counts as music", MediaCenter::Kodi, ItemKind::Unknown,
         byDefault, true},
        {"a film of the library, by default", MediaCenter::Kodi, ItemKind::Film, byDefault, true},
        {"an episode of the library, by default", MediaCenter::Kodi, ItemKind::Episode, byDefault,
         true},
        {"other video is off by default", MediaCenter::Kodi, ItemKind::OtherVideo, byDefault,
         false},
        {"other video, turned on", MediaCenter::Kodi, ItemKind::OtherVideo, allOn, true},
        {"a song with music off", MediaCenter::Kodi, ItemKind::Song, musicOff, false},
        {"audio of unknown kind with music off", MediaCenter::Kodi, ItemKind::Unknown, musicOff,
         false},
        {"a film with music off", MediaCenter::Kodi, ItemKind::Film, musicOff, true},
        {"a film with video off", MediaCenter::Kodi, ItemKind::Film, videoOff, false},
        {"an episode with video off", MediaCenter::Kodi, ItemKind::Episode, videoOff, false},
        {"other video with video off and other video on", MediaCenter::Kodi, ItemKind::OtherVideo,
         videoOff, true},
        {"a song, other video alone on", MediaCenter::Kodi, ItemKind::Song, otherOnly, false},
        {"XBMC tells no kind: music", MediaCenter::Xbmc, ItemKind::Unknown, byDefault, true},
        {"XBMC with music off", MediaCenter::Xbmc, ItemKind::Unknown, musicOff, false},
        {"XBMC's items are music, whatever the kind", MediaCenter::Xbmc, ItemKind::OtherVideo,
         otherOnly, false},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            CHECK(kindShownOnDiscord(row.source, row.kind, row.choices) == row.shown);
            NowPlaying playing = song("Song");
            playing.source = row.source;
            playing.kind = row.kind;
            const std::optional<DiscordActivity> activity = discordActivityOf(playing, row.choices);
            // The same rule seen from the other end: the filter has to take effect inside
            // discordActivityOf as well, where a kind that is turned off gives no activity.
            CHECK(activity.has_value() == row.shown);
            if (activity)
                CHECK(activity->type ==
                      (row.kind == ItemKind::Song || row.kind == ItemKind::Unknown ||
                               row.source == MediaCenter::Xbmc
                           ? DiscordActivity::Listening
                           : DiscordActivity::Watching));
        }
    }
}

namespace {

DiscordChoices withLines(std::string_view details, std::string_view state)
{
    // The loop pairs each template with a pointer to the member that it sets, so both are read by
    // the same code. The pointers refer to this local object and are not used after it is
    // returned.
    DiscordChoices choices;
    // An empty template, as the settings give it, is none: the line by kind.
    for (auto [pattern, line] : {std::pair{details, &choices.details}, {state, &choices.state}}) {
        if (pattern.empty())
            continue;
        auto format = NowPlayingFormat::read(pattern);
        // A template that can't be read gives something other than a format. That would be a
        // mistake in a test's table, so it stops the test here.
        REQUIRE(std::holds_alternative<NowPlayingFormat>(format));
        *line = std::get<NowPlayingFormat>(format);
    }
    return choices;
}

NowPlaying kodiEpisode()
{
    NowPlaying playing = song("The Unquiet Dead");
    playing.text = "Doctor Who S01E03 - The Unquiet Dead";
    // The caption of show and numbers, as with the episode in the activity test. The lines are
    // still built from the separate fields below.
    playing.artists = {"Doctor Who S01E03"};
    playing.source = MediaCenter::Kodi;
    playing.kind = ItemKind::Episode;
    playing.show = "Doctor Who";
    playing.season = 1;
    playing.episode = 3;
    playing.year = 2005;
    playing.album = "";
    return playing;
}

} // namespace

TEST_CASE("Discord's lines in the user's words, within 2 to 128 bytes")
{
    NowPlaying withAlbum = song("Song");
    withAlbum.album = "Album";
    withAlbum.year = 1999;
    // 126 bytes, then a character of two: the cut falls before it.
    NowPlaying twoByteAtCut = song(std::string(126, 'a') + "\xc3\xa9z");
    // 124 bytes, then a character of four: the ellipsis takes its place.
    NowPlaying fourByteAtCut = song(std::string(124, 'a') + "\xf0\x9f\x8e\xb5zz");
    // 126 + 2 = 128 bytes, the most that fits, so it stays whole. The two texts above are longer
    // and are cut to 125 bytes or fewer before the ellipsis: the first keeps 125 letters, the
    // second 124, since its next character would reach to byte 128. That makes 128 and 127 bytes.
    NowPlaying exactly128 = song(std::string(126, 'a') + "\xc3\xa9");
    NowPlaying oneByte = song("X");
    const struct
    {
        const char *name;
        // An empty template and one with an empty result are different things: the first keeps the
        // line by kind, the second leaves the line out. A placeholder without a value gives no
        // text, and doubled braces stand for a literal brace, so {{{album}}} comes out as {Album}.
        std::string details, state;
        NowPlaying playing;
        std::optional<std::string> shownDetails, shownState; // none: the line is left out
    } rows[] = {
        {"every placeholder of a song", "{title} ({year}) {{{album}}}", "{artist} | {text}",
         withAlbum, "Song (1999) {Album}", "Band | Band - Song"},
        {"an episode's placeholders", "{show}", "S{season} E{episode}: {title}, {year}",
         kodiEpisode(), "Doctor Who", "S1 E3: The Unquiet Dead, 2005"},
        {"an empty template keeps the line by kind", "", "", kodiEpisode(), "Doctor Who",
         "S01E03 \xc2\xb7 The Unquiet Dead"},
        {"one line in the user's words, the other by kind", "{artist}: {title}", "", song("Song"),
         "Band: Song", "Band"},
        {"a result that is empty leaves the line out", "{album}", "{show}", song("Song"),
         std::nullopt, std::nullopt},
        {"literal text alone", "On air", "{year}", song("Song"), "On air", std::nullopt},
        {"128 bytes are kept whole", "{title}", "", exactly128, std::string(126, 'a') + "\xc3\xa9",
         "Band"},
        {"a two-byte character at the cut goes whole", "{title}", "", twoByteAtCut,
         std::string(125, 'a') + "\xe2\x80\xa6", "Band"},
        {"a four-byte character at the cut goes whole", "{title}", "", fourByteAtCut,
         std::string(124, 'a') + "\xe2\x80\xa6", "Band"},
        {"a line of one byte is padded to two", "{title}", "{title}{title}", oneByte,
         "X\xe2\x80\x8b", "XX"},
        {"a template that comes out as one byte is padded too", "x{album}", "", song("Song"),
         "x\xe2\x80\x8b", "Band"},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const std::optional<DiscordActivity> activity =
                discordActivityOf(row.playing, withLines(row.details, row.state));
            REQUIRE(activity);
            const Json sent =
                Json::parse(setActivityCommand(activity, kPid, "1"))["args"]["activity"];
            // A line that is left out must have no key in the JSON, which an empty string would
            // not satisfy.
            CHECK(sent.contains("details") == row.shownDetails.has_value());
            CHECK(sent.contains("state") == row.shownState.has_value());
            if (row.shownDetails)
                CHECK(sent["details"] == *row.shownDetails);
            if (row.shownState)
                CHECK(sent["state"] == *row.shownState);
            for (const char *line : {"details", "state"}) {
                if (sent.contains(line)) {
                    CHECK(sent[line].get<std::string>().size() >= 2);
                    CHECK(sent[line].get<std::string>().size() <= 128);
                }
            }
            // The member list never shows an empty line.
            const int status = sent["status_display_type"];
            // Number 1 needs a state and 2 needs details, while 0 shows the application's name and
            // needs neither. When both lines are left out, as for the templates {album} and {show}
            // on a plain song, just 0 passes. The second pair of brackets is there because doctest
            // can't take apart an expression with || in it.
            CHECK((status == 0 || sent.contains(status == 1 ? "state" : "details")));
        }
    }
}

TEST_CASE("the lines are cut as Discord counts: bytes, between UTF-8 characters")
{
    const struct
    {
        const char *name;
        // The padding is a zero-width space of three bytes, so an empty text comes to 3 bytes and
        // one letter to 4, both over the least of 2. At the upper end, 129 bytes keep 125 and the
        // three of the ellipsis, while 124 letters and a three-byte character keep 124, because
        // that character would pass byte 125.
        std::string text, line;
    } rows[] = {
        {"empty: padded", "", "\xe2\x80\x8b"},
        {"one byte: padded", "a", "a\xe2\x80\x8b"},
        {"two bytes: as they are", "ab", "ab"},
        {"one character of two bytes: as it is", "\xc3\xa9", "\xc3\xa9"},
        {"128 bytes: as they are", std::string(128, 'a'), std::string(128, 'a')},
        {"129 bytes: 125 and the ellipsis", std::string(129, 'a'),
         std::string(125, 'a') + "\xe2\x80\xa6"},
        {"a three-byte character across the cut",
         std::string(124, 'a') + "\xe2\x82\xac\xe2\x82\xac",
         std::string(124, 'a') + "\xe2\x80\xa6"},
        {"invalid UTF-8 as the title shows it", "Caf\xe9", "Caf?"},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        CHECK(discordLine(row.text) == row.line);
    }
}

TEST_CASE("an episode's second line, with its season or episode missing")
{
    const struct
    {
        const char *name;
        // A missing number and the number 0 differ: season 0 gives S00, while no season leaves the
        // S part out. Numbers are filled to two digits and not shortened when they have more.
        std::optional<int> season, episode;
        std::string title, line;
    } rows[] = {
        {"both numbers, two digits each", 1, 2, "Title", "S01E02 \xc2\xb7 Title"},
        {"numbers of more digits", 12, 104, "Title", "S12E104 \xc2\xb7 Title"},
        {"no season", std::nullopt, 2, "Title", "E02 \xc2\xb7 Title"},
        {"no episode", 1, std::nullopt, "Title", "S01 \xc2\xb7 Title"},
        {"neither", std::nullopt, std::nullopt, "Title", "Title"},
        {"the specials' season 0", 0, 1, "Title", "S00E01 \xc2\xb7 Title"},
        {"no title", 1, 2, "", "S01E02"},
        {"nothing at all", std::nullopt, std::nullopt, "", ""},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        // The dot stands between numbers and title, so it is written when both are there. Without
        // a title the numbers stand alone, and with nothing at all the line is empty.
        CHECK(episodeLine(row.season, row.episode, row.title) == row.line);
    }
    // By default: the show above, the line below; none for an item without either.
    NowPlaying noNumbers = kodiEpisode();
    // Without the numbers the second line is the bare title. The artists still hold the caption
    // with S01E03, and it must not come back from there.
    noNumbers.season.reset();
    noNumbers.episode.reset();
    const std::optional<DiscordActivity> activity = discordActivityOf(noNumbers);
    REQUIRE(activity);
    CHECK(activity->details == "Doctor Who");
    CHECK(activity->state == "The Unquiet Dead");
}

TEST_CASE("buttons from the ids Kodi tells, well-formed ones alone, never more than two")
{
    // The first letters are capitals; the expected address has them small.
    const std::string release = "1E0EEE38-a9f6-49bf-84d0-45d0647799af";
    const std::string group = "a6a4f0e2-8b44-3d8e-a7a1-6f3fbe9c8d21";
    // The ids are in the order of the structs: release and release group, then IMDb and TMDB. The
    // artist and title are the same in each row, so the ids and the kind make the difference.
    const auto item = [](ItemKind kind, MusicBrainzIds musicBrainz, VideoIds ids) {
        NowPlaying playing = song("Item");
        playing.source = MediaCenter::Kodi;
        playing.kind = kind;
        playing.musicBrainz = std::move(musicBrainz);
        playing.videoIds = std::move(ids);
        return playing;
    };
    const DiscordButton releaseButton{
        "MusicBrainz", "https://musicbrainz.org/release/1e0eee38-a9f6-49bf-84d0-45d0647799af"};
    const DiscordButton groupButton{"MusicBrainz",
                                    "https://musicbrainz.org/release-group/" + group};
    const DiscordButton imdb{"IMDb", "https://www.imdb.com/title/tt0211915/"};
    const std::string longDigits(600, '7');
    const struct
    {
        const char *name;
        NowPlaying playing;
        // The order is MusicBrainz, IMDb, TMDB, cut after two. A release is preferred to its
        // group. The kind decides the sort of TMDB page: movie for a film, tv for an episode. An
        // IMDb id needs tt and at least seven digits, so tt0211915 passes and tt123456 doesn't. A
        // malformed id is dropped whole, not trimmed into shape.
        std::vector<DiscordButton> buttons;
    } rows[] = {
        {"a song's release", item(ItemKind::Song, {release, group}, {}), {releaseButton}},
        {"a song's release group, without a release",
         item(ItemKind::Song, {"", group}, {}),
         {groupButton}},
        {"a film's IMDb and TMDB ids",
         item(ItemKind::Film, {}, {"tt0211915", "194"}),
         {imdb, {"TMDB", "https://www.themoviedb.org/movie/194"}}},
        {"an episode's TMDB id is a show's",
         item(ItemKind::Episode, {}, {"", "1008"}),
         {{"TMDB", "https://www.themoviedb.org/tv/1008"}}},
        {"more than two ids: the first two",
         item(ItemKind::Film, {release, ""}, {"tt0211915", "194"}),
         {releaseButton, imdb}},
        {"an IMDb id of more than seven digits",
         item(ItemKind::Film, {}, {"tt12345678", ""}),
         {{"IMDb", "https://www.imdb.com/title/tt12345678/"}}},
        {"no ids: no buttons", item(ItemKind::Film, {}, {}), {}},
        {"an IMDb id too short", item(ItemKind::Film, {}, {"tt123456", ""}), {}},
        {"an IMDb id without tt", item(ItemKind::Film, {}, {"0211915", ""}), {}},
        {"an IMDb id with a slash", item(ItemKind::Film, {}, {"tt0211915/x", ""}), {}},
        {"an IMDb id with a line break", item(ItemKind::Film, {}, {"tt0211915\n", ""}), {}},
        {"an IMDb id of 600 characters", item(ItemKind::Film, {}, {"tt" + longDigits, ""}), {}},
        {"letters in a TMDB id", item(ItemKind::Film, {}, {"", "19a4"}), {}},
        {"a TMDB id with a slash", item(ItemKind::Film, {}, {"", "194/../1"}), {}},
        {"a TMDB id with a line break", item(ItemKind::Film, {}, {"", "194\n"}), {}},
        {"a TMDB id of 600 digits", item(ItemKind::Film, {}, {"", longDigits}), {}},
        {"a negative TMDB id", item(ItemKind::Film, {}, {"", "-194"}), {}},
        {"a release id too short", item(ItemKind::Song, {release.substr(1), ""}, {}), {}},
        {"a release id with a slash",
         item(ItemKind::Song, {"1e0eee38-a9f6-49bf-84d0-45d0647799/f", ""}, {}),
         {}},
        {"a release id with a line break",
         item(ItemKind::Song, {"1e0eee38-a9f6-49bf-84d0-45d064779\naf", ""}, {}),
         {}},
        {"a release id of 600 characters",
         item(ItemKind::Song, {std::string(600, 'a'), ""}, {}),
         {}},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            CHECK(discordButtons(row.playing) == row.buttons);
            const std::optional<DiscordActivity> activity = discordActivityOf(row.playing);
            REQUIRE(activity);
            const Json sent =
                Json::parse(setActivityCommand(activity, kPid, "1"))["args"]["activity"];
            // Without buttons the key is absent; an empty list is not sent.
            CHECK(sent.contains("buttons") == !row.buttons.empty());
            for (std::size_t at = 0; at < row.buttons.size(); ++at) {
                CHECK(sent["buttons"][at] ==
                      Json{{"label", row.buttons[at].label}, {"url", row.buttons[at].url}});
            }
            // Links turned off: none.
            CHECK(discordActivityOf(row.playing, {.links = false})->buttons.empty());
        }
    }
}

TEST_CASE("a paused item kept: no bar, and \"Paused · \" before its second line")
{
    const DiscordChoices keep{.keepPaused = true};
    NowPlaying paused = withProgress(kodiSong("Song", true), 50'000ms);
    paused.playback = Playback::Paused;
    // A paused item has a position that no longer moves. The progress is kept in the item on
    // purpose, to show that no timestamps are made from it.
    paused.progress->rate = 0;
    NowPlaying pausedWithoutState = paused;
    pausedWithoutState.artists = {};
    NowPlaying pausedLong = paused;
    // The word, the dot and the two blanks take 10 bytes, as the dot has two. With 115 letters and
    // the three bytes of the ellipsis that makes 128, so the prefix is counted before the cut.
    pausedLong.artists = {std::string(130, 'b')};
    NowPlaying pausedEpisode = kodiEpisode();
    pausedEpisode.playback = Playback::Paused;
    const struct
    {
        const char *name;
        NowPlaying playing;
        DiscordChoices choices;
        std::string activity; // empty: none
    } rows[] = {
        {"kept, without its bar", paused, keep,
         R"({"type":2,"status_display_type":1,"details":"Song","state":"Paused \u00b7 Band"})"},
        {"no second line: Paused alone", pausedWithoutState, keep,
         R"({"type":2,"status_display_type":1,"details":"Song","state":"Paused"})"},
        {"within its 128 bytes", pausedLong, keep,
         R"({"type":2,"status_display_type":1,"details":"Song","state":"Paused \u00b7 )" +
             std::string(115, 'b') + R"(\u2026"})"},
        {"an episode", pausedEpisode, keep,
         R"({"type":3,"status_display_type":2,"details":"Doctor Who",)"
         R"("state":"Paused \u00b7 S01E03 \u00b7 The Unquiet Dead"})"},
        {"the second line in the user's words", paused,
         [] {
             // The song has neither album nor year, so the template comes out as its literal text
             // with the blank at its end. The prefix goes before the user's line as it does before
             // the line by kind.
             DiscordChoices choices = withLines("{title}", "on {album}{year}");
             choices.keepPaused = true;
             return choices;
         }(),
         R"({"type":2,"status_display_type":1,"details":"Song","state":"Paused \u00b7 on "})"},
        {"cleared, by default", paused, {}, ""},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const std::optional<DiscordActivity> activity =
                discordActivityOf(row.playing, row.choices);
            CHECK(activity.has_value() == !row.activity.empty());
            if (activity) {
                CHECK(Json::parse(setActivityCommand(activity, kPid, "1"))["args"]["activity"] ==
                      Json::parse(row.activity));
                // A paused item has no bar to wait for. The episode shows it best: it comes from
                // Kodi and has no progress, which for a playing item would mean up to 3 s of
                // waiting.
                CHECK_FALSE(activity->courseToCome);
            }
        }
    }
}

TEST_CASE("a change of item told as a stop, then the next item: the next item goes first")
{
    NowPlaying first = kodiSong("First", true);
    // The file tells one item from another; the next item gets a different one, and both of its
    // states share it.
    first.file = "/music/first.flac";
    NowPlaying firstStanding = first;
    // The old song still counts as playing, but its position stands still. Kodi can tell this just
    // before it moves on to the next item.
    firstStanding.progress->rate = 0;
    NowPlaying next = kodiSong("Next", false);
    next.file = "/music/next.flac";
    NowPlaying nextWithCourse = kodiSong("Next", true);
    nextWithCourse.file = next.file;
    const struct
    {
        const char *name;
        // Offsets must rise, differ from each other and be multiples of the loop's 10 ms, because
        // each tick hands over one state at most and compares for equality.
        std::vector<std::pair<std::chrono::milliseconds, NowPlaying>> told; // after the start
        std::string firstDetails;       // of the first frame after the start; empty: a clear
        // A stop or a standing song is held for 2 s: told at 120 ms, it goes at 2120 ms unless
        // another item comes first. The next item then has its own wait of up to 3 s for its
        // course: named at 1900 ms and never given one, it goes at 1900 + 3000 = 4900 ms.
        std::chrono::milliseconds sent; // when it goes, after the start
    } rows[] = {
        {"the old song standing, then the next",
         {{120ms, firstStanding}, {220ms, next}, {2200ms, nextWithCourse}},
         "Next",
         2200ms},
        {"a stop, then the next",
         {{120ms, NowPlaying{}}, {220ms, next}, {1500ms, nextWithCourse}},
         "Next",
         1500ms},
        {"the old song paused, then nothing, then the next, its course never told",
         {{120ms, withProgress(song("First", Playback::Paused), 1'000ms)},
          {300ms, NowPlaying{}},
          {1900ms, next}},
         "Next",
         4900ms},
        {"a stop alone: cleared 2 s on", {{120ms, NowPlaying{}}}, "", 2120ms},
        {"the old song standing alone: shown so 2 s on", {{120ms, firstStanding}}, "First", 2120ms},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            SessionFixture fixture;
            auto end = fixture.ready();
            fixture.want(activityOf(first));
            fixture.step();
            REQUIRE(end->commands().size() == 1);
            // Long after that update, when Discord takes the next at once.
            fixture.after(16s);
            const Clock::time_point start = fixture.now;
            std::size_t told = 0;
            std::optional<Clock::time_point> next;
            // The loop ends as soon as a second command is there, which leaves the clock at the
            // moment of sending for the check below. 6 s is beyond the latest moment in the table.
            for (auto at = 0ms; at <= 6000ms && end->commands().size() == 1; at += 10ms) {
                fixture.now = start + at;
                // Stepped as its thread does: at each hand-over, and at the moment it asks for.
                const bool handed = told < row.told.size() && row.told[told].first == at;
                if (handed)
                    fixture.want(activityOf(row.told[told++].second));
                // Between hand-overs the session is not stepped before the moment it asked for. If
                // it asked for too late a moment, the send would be late and the check of the time
                // would fail; stepping at each tick would hide that.
                if (handed || !next || fixture.now >= *next)
                    next = fixture.step();
            }
            REQUIRE(end->commands().size() == 2);
            CHECK(fixture.now - start == row.sent);
            const Json args = end->commands()[1]["args"];
            // A stop with nothing after it is a clear, so there is no activity whose title could
            // be compared.
            if (row.firstDetails.empty())
                CHECK_FALSE(args.contains("activity"));
            else
                CHECK(args["activity"]["details"] == row.firstDetails);
        }
    }
}
