#include "common/overlay.h"

#include "stopwatch.h"

#include <utility> // before Asio 1.74, which uses std::exchange without it

#include <boost/asio.hpp>
#include <doctest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <thread>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

// A client on loopback whose every wait has a limit.
class Client
{
public:
    explicit Client(std::uint16_t port, int receiveBuffer = 0,
                    asio::ip::address address = asio::ip::address_v4::loopback())
    {
        const tcp::endpoint server(address, port);
        m_socket.open(server.protocol());
        if (receiveBuffer)
            m_socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
        m_socket.connect(server);
    }

    void send(std::string_view bytes) { asio::write(m_socket, asio::buffer(bytes)); }

    // Reads until `enough` holds for what came, or the server closes, or `limit` passes.
    bool readUntil(const std::function<bool(const std::string &)> &enough,
                   std::chrono::steady_clock::duration limit = 5s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!enough(m_received)) {
            if (m_closed || std::chrono::steady_clock::now() >= deadline)
                return false;
            bool done = false;
            m_socket.async_read_some(asio::buffer(m_chunk),
                                     [&](boost::system::error_code error, size_t size) {
                                         done = true;
                                         m_received.append(m_chunk.data(), size);
                                         m_closed = error.failed();
                                     });
            m_io.restart();
            m_io.run_until(deadline);
            if (!done) {
                m_socket.cancel();
                m_io.restart();
                m_io.run();
            }
        }
        return true;
    }
    bool readUntilClosed(std::chrono::steady_clock::duration limit = 5s)
    {
        return readUntil([this](const std::string &) { return m_closed; }, limit);
    }
    bool closed() const { return m_closed; }
    const std::string &received() const { return m_received; }
    // The events so far, each one's data read as JSON.
    std::vector<Json> events() const
    {
        std::vector<Json> events;
        for (size_t at = 0; (at = m_received.find("\ndata: ", at)) != std::string::npos;) {
            at += 7;
            events.push_back(Json::parse(m_received.substr(at, m_received.find('\n', at) - at)));
        }
        return events;
    }
    size_t eventCount() const { return events().size(); }

private:
    asio::io_context m_io;
    tcp::socket m_socket{m_io};
    std::array<char, 65536> m_chunk;
    std::string m_received;
    bool m_closed = false;
};

std::string request(std::uint16_t port, std::string_view target, std::string_view method = "GET")
{
    return std::string(method) + " " + std::string(target) +
           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

struct Response
{
    std::string statusLine;
    std::string headers;
    std::string body;
};

Response roundTrip(std::uint16_t port, const std::string &bytes)
{
    Client client(port);
    client.send(bytes);
    REQUIRE(client.readUntilClosed());
    const std::string &all = client.received();
    const size_t lineEnd = all.find("\r\n");
    const size_t headersEnd = all.find("\r\n\r\n");
    REQUIRE(headersEnd != std::string::npos);
    return {all.substr(0, lineEnd), all.substr(lineEnd + 2, headersEnd - lineEnd),
            all.substr(headersEnd + 4)};
}

Response get(std::uint16_t port, std::string_view target)
{
    return roundTrip(port, request(port, target));
}

OverlayAddress anyPort()
{
    return {"127.0.0.1", 0};
}

NowPlaying song(std::string title)
{
    NowPlaying nowPlaying;
    nowPlaying.playback = Playback::Playing;
    nowPlaying.artists = {"Band", "Guest"};
    nowPlaying.text = "Band - " + title;
    nowPlaying.title = std::move(title);
    nowPlaying.album = "Album";
    return nowPlaying;
}

bool hasEvents(const std::string &received, size_t count)
{
    size_t found = 0;
    for (size_t at = 0; (at = received.find("\ndata: ", at)) != std::string::npos; ++at) {
        if (received.find("\n\n", at + 1) != std::string::npos)
            ++found;
    }
    return found >= count;
}

size_t openDescriptors()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace

TEST_CASE("overlayJson: every key, with null for what is unknown")
{
    const auto at = std::chrono::system_clock::time_point(1'700'000'000'123ms);
    NowPlaying playing = song("Song");
    playing.progress = Progress{61'500ms, 240'000ms, 1, at};
    playing.source = MediaCenter::Kodi;
    NowPlaying paused = song("Song");
    paused.playback = Playback::Paused;
    paused.progress = Progress{5'000ms, std::nullopt, 0, at};
    NowPlaying pausedUntold = song("Song");
    pausedUntold.playback = Playback::Paused;
    pausedUntold.source = MediaCenter::Xbmc;
    NowPlaying notUtf8 = song("Caf\xe9");
    notUtf8.artists = {"\xff"};
    notUtf8.album = "\xc3";
    notUtf8.text = "Caf\xe9";

    const struct
    {
        const char *name;
        NowPlaying nowPlaying;
        std::string coverPath;
        Json expected;
    } rows[] = {
        {"nothing plays",
         NowPlaying(),
         "",
         {{"state", "stopped"},
          {"text", "Quillcast"},
          {"artists", Json::array()},
          {"title", ""},
          {"album", ""},
          {"source", nullptr},
          {"position_ms", nullptr},
          {"duration_ms", nullptr},
          {"rate", 0},
          {"at_ms", nullptr},
          {"cover", nullptr}}},
        {"a song with its place and picture",
         playing,
         "/cover/7",
         {{"state", "playing"},
          {"text", "Band - Song"},
          {"artists", {"Band", "Guest"}},
          {"title", "Song"},
          {"album", "Album"},
          {"source", "kodi"},
          {"position_ms", 61500},
          {"duration_ms", 240000},
          {"rate", 1},
          {"at_ms", 1700000000123},
          {"cover", "/cover/7"}}},
        {"paused in a stream of unknown length",
         paused,
         "",
         {{"state", "paused"},
          {"text", "Band - Song"},
          {"artists", {"Band", "Guest"}},
          {"title", "Song"},
          {"album", "Album"},
          {"source", nullptr},
          {"position_ms", 5000},
          {"duration_ms", nullptr},
          {"rate", 0},
          {"at_ms", 1700000000123},
          {"cover", nullptr}}},
        {"paused, where the media center tells no place",
         pausedUntold,
         "",
         {{"state", "paused"},
          {"text", "Band - Song"},
          {"artists", {"Band", "Guest"}},
          {"title", "Song"},
          {"album", "Album"},
          {"source", "xbmc"},
          {"position_ms", nullptr},
          {"duration_ms", nullptr},
          {"rate", 0},
          {"at_ms", nullptr},
          {"cover", nullptr}}},
        {"bytes that are not UTF-8: the title's text as the window shows it, U+FFFD elsewhere",
         notUtf8,
         "",
         {{"state", "playing"},
          {"text", "Caf?"},
          {"artists", {"\xef\xbf\xbd"}},
          {"title", "Caf\xef\xbf\xbd"},
          {"album", "\xef\xbf\xbd"},
          {"source", nullptr},
          {"position_ms", nullptr},
          {"duration_ms", nullptr},
          {"rate", 1},
          {"at_ms", nullptr},
          {"cover", nullptr}}},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        const std::string json = overlayJson(row.nowPlaying, row.coverPath);
        CHECK(json.find('\n') == std::string::npos);
        CHECK(Json::parse(json) == row.expected);
    }
}

TEST_CASE("The overlay serves the page, the JSON and the picture over HTTP")
{
    OverlayOutput overlay(anyPort());
    REQUIRE(overlay.port() != 0);
    NowPlaying nowPlaying = song("Song");
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";
    nowPlaying.cover = std::make_shared<const std::string>(png);
    CHECK(overlay.show(nowPlaying) == std::nullopt);

    const Response json = get(overlay.port(), "/now-playing.json");
    CHECK(json.statusLine == "HTTP/1.1 200 OK");
    CHECK(json.headers.find("Content-Type: application/json\r\n") != std::string::npos);
    CHECK(json.headers.find("Access-Control-Allow-Origin") == std::string::npos);
    const Json object = Json::parse(json.body);
    CHECK(object["title"] == "Song");
    const std::string coverPath = object["cover"];
    REQUIRE(coverPath.starts_with("/cover/"));

    const Response picture = get(overlay.port(), coverPath);
    CHECK(picture.statusLine == "HTTP/1.1 200 OK");
    CHECK(picture.body == png);
    CHECK(picture.headers.find("Content-Type: image/png\r\n") != std::string::npos);
    CHECK(picture.headers.find("max-age=") != std::string::npos);
    const Response head = roundTrip(overlay.port(), request(overlay.port(), coverPath, "HEAD"));
    CHECK(head.statusLine == "HTTP/1.1 200 OK");
    CHECK(head.headers.find("Content-Length: " + std::to_string(png.size()) + "\r\n") !=
          std::string::npos);
    CHECK(head.body.empty());

    // A new picture gets a new path; the last one's is gone, as is every other number.
    nowPlaying.cover = std::make_shared<const std::string>("\xff\xd8\xff\xe0 a JPEG");
    overlay.show(nowPlaying);
    std::string newPath;
    const Stopwatch stopwatch;
    while ((newPath = Json::parse(get(overlay.port(), "/now-playing.json").body)["cover"]) ==
               coverPath &&
           stopwatch.elapsed() < 5s)
        std::this_thread::sleep_for(10ms);
    REQUIRE(newPath != coverPath);
    const Response jpeg = get(overlay.port(), newPath);
    CHECK(jpeg.statusLine == "HTTP/1.1 200 OK");
    CHECK(jpeg.headers.find("Content-Type: image/jpeg\r\n") != std::string::npos);
    CHECK(get(overlay.port(), coverPath).statusLine == "HTTP/1.1 404 Not Found");
    CHECK(get(overlay.port(), "/cover/0").statusLine == "HTTP/1.1 404 Not Found");

    const Response page = get(overlay.port(), "/");
    CHECK(page.statusLine == "HTTP/1.1 200 OK");
    CHECK(page.headers.find("Content-Type: text/html; charset=utf-8\r\n") != std::string::npos);
    CHECK(page.body.find("new EventSource(\"/events\")") != std::string::npos);
    // Self-contained: nothing loaded from another server.
    CHECK(page.body.find("http:") == std::string::npos);
    CHECK(page.body.find("https:") == std::string::npos);
    CHECK(page.body.find("url(") == std::string::npos);
}

TEST_CASE("Requests the overlay refuses")
{
    OverlayOutput overlay(anyPort());
    const std::uint16_t port = overlay.port();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string longValue(8 * 1024, 'a');
    const struct
    {
        const char *name;
        std::string request;
        std::string statusLine;
    } rows[] = {
        {"another path", request(port, "/index.html"), "HTTP/1.1 404 Not Found"},
        {"a path below the JSON", request(port, "/now-playing.json/x"), "HTTP/1.1 404 Not Found"},
        {"a picture when there is none", request(port, "/cover/1"), "HTTP/1.1 404 Not Found"},
        {"POST", request(port, "/", "POST"), "HTTP/1.1 405 Method Not Allowed"},
        {"DELETE", request(port, "/now-playing.json", "DELETE"), "HTTP/1.1 405 Method Not Allowed"},
        {"a long header", "GET / HTTP/1.1\r\n" + host + "X-Long: " + longValue + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"a long request line", "GET /" + longValue + " HTTP/1.1\r\n" + host + "\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"not HTTP", "hello\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"a body", "POST / HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc",
         "HTTP/1.1 400 Bad Request"},
        {"no Host", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 403 Forbidden"},
        {"another host's name",
         "GET / HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) + "\r\n\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"our address without the port", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"another port",
         "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port + 1) + "\r\n\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"another host's name for a bad method", "PUT / HTTP/1.1\r\nHost: evil.example\r\n\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"localhost", "GET / HTTP/1.1\r\nHost: LocalHost:" + std::to_string(port) + "\r\n\r\n",
         "HTTP/1.1 200 OK"},
        {"IPv6 loopback", "GET / HTTP/1.1\r\nHost: [::1]:" + std::to_string(port) + "\r\n\r\n",
         "HTTP/1.1 200 OK"},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        CHECK(roundTrip(port, row.request).statusLine == row.statusLine);
    }
}

TEST_CASE("Events: one at connect, one per change, none when nothing changed")
{
    OverlayOutput overlay(anyPort());
    overlay.show(song("First"));
    Client follower(overlay.port());
    follower.send(request(overlay.port(), "/events"));
    REQUIRE(follower.readUntil([](const std::string &got) { return hasEvents(got, 1); }));
    CHECK(follower.received().starts_with("HTTP/1.1 200 OK\r\n"));
    CHECK(follower.received().find("Content-Type: text/event-stream\r\n") != std::string::npos);
    CHECK(follower.events().at(0)["title"] == "First");

    NowPlaying second = song("Second");
    overlay.show(second);
    second.file = "a change the overlay does not show";
    overlay.show(second);
    overlay.show(song("Third"));
    REQUIRE(follower.readUntil([](const std::string &got) { return hasEvents(got, 3); }));
    const std::vector<Json> events = follower.events();
    REQUIRE(events.size() == 3);
    CHECK(events[1]["title"] == "Second");
    CHECK(events[2]["title"] == "Third");

    // A seek is a change of place alone.
    NowPlaying seeked = song("Third");
    seeked.progress = Progress{90s, 200s, 1, std::chrono::system_clock::now()};
    overlay.show(seeked);
    REQUIRE(follower.readUntil([](const std::string &got) { return hasEvents(got, 4); }));
    CHECK(follower.events().at(3)["position_ms"] == 90000);
}

TEST_CASE("At most 64 clients at once; the next is told so, and one that leaves makes room")
{
    // Whether the 64 have yet to ask, or follow the events while nothing changes: a follower is
    // written to only at a change or a keep-alive, 15 s apart, and its leaving must be seen
    // without either.
    for (const bool following : {false, true}) {
        CAPTURE(following);
        OverlayOutput overlay(anyPort());
        const std::uint16_t port = overlay.port();
        overlay.show(song("Start"));
        std::list<Client> clients;
        for (int i = 0; i < 64; ++i) {
            Client &client = clients.emplace_back(port);
            if (following) {
                client.send(request(port, "/events"));
                REQUIRE(client.readUntil([](const std::string &got) { return hasEvents(got, 1); }));
            }
        }
        const Response refused = get(port, "/now-playing.json");
        CHECK(refused.statusLine == "HTTP/1.1 503 Service Unavailable");

        clients.pop_front();
        const Stopwatch stopwatch;
        std::string statusLine;
        while ((statusLine = get(port, "/now-playing.json").statusLine) != "HTTP/1.1 200 OK" &&
               stopwatch.elapsed() < 5s)
            std::this_thread::sleep_for(10ms);
        CHECK(statusLine == "HTTP/1.1 200 OK");
        // The others still follow.
        if (following) {
            overlay.show(song("Next"));
            for (Client &client : clients)
                CHECK(client.readUntil([](const std::string &got) { return hasEvents(got, 2); }));
        }
    }
}

TEST_CASE("A client that takes more than 10 s over its request is closed at 10 s")
{
    OverlayOutput overlay(anyPort());
    Client slow(overlay.port());
    const Stopwatch stopwatch;
    slow.send("GET / HTTP/1.1\r\nHost: 127.0.0.1");
    CHECK(slow.readUntilClosed(10s + kWakeUpSlack));
    CHECK(slow.received().empty());
    CHECK(stopwatch.elapsed() >= 10s);
    CHECK(stopwatch.elapsed() < 10s + kWakeUpSlack);
}

TEST_CASE("A follower that does not read is let go, and never holds back another")
{
    OverlayOutput overlay(anyPort());
    overlay.show(song("Start"));
    // A small window on the stuck client's side, so that what waits for it piles up soon.
    Client stuck(overlay.port(), 4096);
    stuck.send(request(overlay.port(), "/events"));
    Client follower(overlay.port());
    follower.send(request(overlay.port(), "/events"));
    REQUIRE(follower.readUntil([](const std::string &got) { return hasEvents(got, 1); }));

    // Each change is read by the follower before the next: were the stuck client to hold
    // anything back, the follower would wait in vain.
    // Each event holds its text twice (the text and the title): at 16 KiB a piece, a few of them
    // on their way to a follower that reads at once stay well below what lets a client go.
    const int changes = 200;
    const std::string bulk(16 * 1024, 'x');
    for (int i = 1; i <= changes; ++i) {
        overlay.show(song(std::to_string(i) + bulk));
        REQUIRE(
            follower.readUntil([&](const std::string &got) { return hasEvents(got, i + 1); }, 5s));
    }
    CHECK(follower.eventCount() == changes + 1);
    CHECK(stuck.readUntilClosed(20s));
    CHECK(stuck.received().size() < changes * bulk.size());
}

#ifdef __linux__
TEST_CASE("A thousand connects in a row leave no descriptor open")
{
    OverlayOutput overlay(anyPort());
    overlay.show(song("Song"));
    const size_t before = openDescriptors();
    for (int i = 0; i < 1000; ++i)
        REQUIRE(get(overlay.port(), "/now-playing.json").statusLine == "HTTP/1.1 200 OK");
    const Stopwatch stopwatch;
    while (openDescriptors() != before && stopwatch.elapsed() < 5s)
        std::this_thread::sleep_for(10ms);
    CHECK(openDescriptors() == before);
}
#endif

TEST_CASE("A port that another program holds: one line, and the rest goes on")
{
    asio::io_context io;
    tcp::acceptor holder(io, {asio::ip::address_v4::loopback(), 0});
    const std::uint16_t port = holder.local_endpoint().port();
    OverlayOutput overlay({"127.0.0.1", port});
    CHECK(overlay.port() == 0);
    const OutputStart start = overlay.start();
    const auto *failed = std::get_if<OutputFailed>(&start);
    REQUIRE(failed);
    CHECK(failed->why.starts_with(
        "quillcast: --overlay: cannot listen on 127.0.0.1:" + std::to_string(port) + " ("));
    CHECK(failed->why.find('\n') == std::string::npos);
    CHECK(overlay.show(song("Song")) == std::nullopt);
    CHECK(overlay.show(song("Next")) == std::nullopt);
}

TEST_CASE("An address other than loopback: one line that says who can reach it")
{
    OverlayOutput overlay({"0.0.0.0", 0});
    REQUIRE(overlay.port() != 0);
    const OutputStart start = overlay.start();
    REQUIRE(std::holds_alternative<OutputRuns>(start));
    const std::optional<std::string> &note = std::get<OutputRuns>(start).note;
    REQUIRE(note);
    CHECK(note->starts_with("quillcast: --overlay: listening on 0.0.0.0:"));
    CHECK(note->find("other computers on the network") != std::string::npos);
    CHECK(overlay.show(song("Song")) == std::nullopt);
    CHECK(overlay.show(song("Next")) == std::nullopt);
    // Still only for the names of this computer.
    CHECK(get(overlay.port(), "/now-playing.json").statusLine == "HTTP/1.1 200 OK");
}

TEST_CASE("IPv6 loopback")
{
    OverlayOutput overlay({"::1", 0});
    REQUIRE(overlay.port() != 0);
    const OutputStart start = overlay.start();
    REQUIRE(std::holds_alternative<OutputRuns>(start));
    CHECK(std::get<OutputRuns>(start).note == std::nullopt);
    CHECK(overlay.show(song("Song")) == std::nullopt);
    Client client(overlay.port(), 0, asio::ip::address_v6::loopback());
    client.send("GET /now-playing.json HTTP/1.1\r\nHost: [::1]:" + std::to_string(overlay.port()) +
                "\r\n\r\n");
    REQUIRE(client.readUntilClosed());
    const std::string &reply = client.received();
    CHECK(reply.starts_with("HTTP/1.1 200 OK\r\n"));
    CHECK(reply.find("\"title\":\"Song\"") != std::string::npos);
}
