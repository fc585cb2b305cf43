// The controller that both programs' windows are glue for: Start/Stop, the timer's cycle, the
// poller's news, and each change of what plays handed once to every output.

#include "fakeprobe.h"
#include "loopbackpeer.h"
#include "printing.h"
#include "refusingport.h"

#include "common/controller.h"

#include <doctest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Stands in for a program's window: its boxes, its timer and its error box, and the news that
// the poller's thread posts to it, which the test's thread takes as the window's thread would.
class FakeWindow final : public FormWindow
{
public:
    std::string hostText() const override { return host; }
    std::string portText() const override { return port; }
    void setHostText(const std::string &text) override { host = text; }
    void setPortText(const std::string &text) override { port = text; }
    void showPolling(bool polling) override { shownPolling = polling; }
    void setTimer1Enabled(bool enabled) override { timerArmed = enabled; }
    void showError(std::string_view message) override { errors.emplace_back(message); }
    void postPollerNews() override
    {
        const std::lock_guard lock(m_mutex);
        ++m_posts;
        m_posted.notify_all();
    }

    // Waits for a post that was not taken yet, then takes the news as the window's thread does.
    bool takeNews(Controller &controller, std::chrono::milliseconds limit = 30s)
    {
        {
            std::unique_lock lock(m_mutex);
            if (!m_posted.wait_for(lock, limit, [this] { return m_posts > m_taken; }))
                return false;
            m_taken = m_posts;
        }
        controller.PollerNews();
        return true;
    }

    std::string host = "localhost";
    std::string port;
    bool shownPolling = true;
    bool timerArmed = true; // armed from the window's creation
    std::vector<std::string> errors;

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    int m_posts = 0;
    int m_taken = 0;
};

// Keeps every text it is shown, and fails when told to.
class RecordingOutput final : public Output
{
public:
    explicit RecordingOutput(std::vector<std::string> &shown, std::string failure = {})
        : m_shown(shown), m_failure(std::move(failure))
    {}
    std::optional<std::string> show(const NowPlaying &nowPlaying) override
    {
        m_shown.push_back(nowPlaying.text);
        if (m_failure.empty())
            return std::nullopt;
        return m_failure;
    }

private:
    std::vector<std::string> &m_shown;
    std::string m_failure;
};

// Settings in memory; a value named in `unreadable` raises as a value of the wrong type does.
class MemorySettings final : public SettingsStore
{
public:
    std::optional<std::string> readString(std::string_view name) const override
    {
        if (name == unreadable)
            throw ERegistryException("Invalid registry data type: \"" + std::string(name) + "\"");
        const auto found = values.find(std::string(name));
        if (found == values.end())
            return std::nullopt;
        return found->second;
    }
    void writeStrings(
        std::initializer_list<std::pair<std::string_view, std::string_view>> written) const override
    {
        for (const auto &[name, text] : written)
            values[std::string(name)] = text;
    }

    mutable std::map<std::string, std::string> values;
    std::string unreadable;
};

// Kodi's TCP interface is asked on a port that refuses, on no host of this computer: a Kodi
// running here changes nothing.
PollLimits limitsHere()
{
    static const RefusingPort refusing;
    PollLimits limits;
    limits.xbmc.wait = 5s;
    limits.kodiTcp = {refusing.portText(), {}};
    return limits;
}

// XBMC playing a song, with a controller that follows it and one output.
struct XbmcFixture
{
    explicit XbmcFixture(LoopbackPeer::Script script = nullptr)
        : peer(script ? std::move(script) : [](int, const std::string &) {
              return LoopbackPeer::Answer{
                  "HTTP/1.0 200 OK\r\n\r\n<li>Artist:Band\n<li>Title:Song\n"};
          })
    {
        window.port = peer.portText();
        controller.addOutput(std::make_unique<RecordingOutput>(shown));
    }

    // One tick of Timer1 and the news of the cycle it started.
    void cycle()
    {
        controller.Timer1Timer();
        CHECK_FALSE(window.timerArmed); // it rests while the cycle runs
        REQUIRE(window.takeNews(controller));
    }

    FakeProbe probe{MediaCenter::Xbmc};
    FakeWindow window;
    std::ostringstream diagnostics;
    LoopbackPeer peer;
    std::vector<std::string> shown;
    Controller controller{window, probe, std::make_unique<MemorySettings>(), diagnostics,
                          limitsHere()};
};

} // namespace

TEST_CASE("Each change of what plays reaches the outputs once, and each cycle's end arms the timer")
{
    XbmcFixture fixture;
    CHECK(fixture.shown == std::vector<std::string>{"Quillcast"}); // what stood when it was added

    fixture.cycle();
    CHECK(fixture.window.timerArmed);
    CHECK(fixture.shown == std::vector<std::string>{"Quillcast", "Band - Song"});
    CHECK(fixture.controller.lineStore() ==
          std::vector<std::string>{"<li>Artist:Band", "<li>Title:Song"});

    fixture.cycle();
    CHECK(fixture.window.timerArmed);
    CHECK(fixture.peer.requests().size() == 2);
    CHECK(fixture.shown.size() == 2); // the same song again is no change
    CHECK(fixture.window.errors.empty());
    CHECK(fixture.diagnostics.str().empty());
}

TEST_CASE("Stop rests the timer, unlocks the boxes and empties the line store; Start undoes it")
{
    XbmcFixture fixture;
    fixture.cycle();
    REQUIRE_FALSE(fixture.controller.lineStore().empty());

    fixture.controller.ButtonStartStopClick();
    CHECK_FALSE(fixture.controller.polling());
    CHECK_FALSE(fixture.window.shownPolling);
    CHECK_FALSE(fixture.window.timerArmed);
    CHECK(fixture.controller.lineStore().empty());

    fixture.controller.ButtonStartStopClick();
    CHECK(fixture.controller.polling());
    CHECK(fixture.window.shownPolling);
    CHECK(fixture.window.timerArmed);
    CHECK(fixture.controller.lineStore().empty());
    CHECK(fixture.shown == std::vector<std::string>{"Quillcast", "Band - Song"});
}

TEST_CASE("A cycle that Stop cut short publishes nothing and arms no timer while stopped")
{
    // XBMC sends the head of its reply, then nothing: the cycle runs until the stop.
    XbmcFixture fixture([](int, const std::string &) {
        return LoopbackPeer::Answer{"HTTP/1.0 200 OK\r\n\r\n<li>Artist:Band\n",
                                    LoopbackPeer::Answer::Then::HoldOpen};
    });
    fixture.controller.Timer1Timer();
    // Stopped once XBMC has the request: the cycle runs on the poller's thread by then.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (fixture.peer.requests().empty()) {
        REQUIRE(std::chrono::steady_clock::now() < deadline);
        std::this_thread::sleep_for(1ms);
    }
    fixture.controller.ButtonStartStopClick();
    REQUIRE(fixture.window.takeNews(fixture.controller));
    CHECK_FALSE(fixture.window.timerArmed);
    CHECK(fixture.shown == std::vector<std::string>{"Quillcast"});
    CHECK(fixture.controller.lineStore().empty());
}

TEST_CASE("An error in a tick is shown, and polling goes on")
{
    XbmcFixture fixture;
    fixture.probe.failure = "the window system said no";
    fixture.controller.Timer1Timer();
    CHECK(fixture.window.errors == std::vector<std::string>{"the window system said no"});
    CHECK(fixture.window.timerArmed);

    fixture.probe.failure.clear();
    fixture.cycle();
    CHECK(fixture.shown.back() == "Band - Song");
}

TEST_CASE("An output added later is shown what stands at once")
{
    XbmcFixture fixture;
    fixture.cycle();
    std::vector<std::string> late;
    fixture.controller.addOutput(std::make_unique<RecordingOutput>(late));
    CHECK(late == std::vector<std::string>{"Band - Song"});
}

TEST_CASE("An output that fails has its line written, and the outputs after it are still shown")
{
    XbmcFixture fixture;
    std::vector<std::string> failing, after;
    fixture.controller.addOutput(std::make_unique<RecordingOutput>(failing, "quillcast: broke"));
    fixture.controller.addOutput(std::make_unique<RecordingOutput>(after));
    fixture.cycle();
    CHECK(failing == std::vector<std::string>{"Quillcast", "Band - Song"});
    CHECK(after == std::vector<std::string>{"Quillcast", "Band - Song"});
    CHECK(fixture.diagnostics.str() == "quillcast: broke\nquillcast: broke\n");
}

TEST_CASE("Why Kodi told nothing is written once while it stands")
{
    FakeProbe probe{MediaCenter::None};
    FakeWindow window;
    const RefusingPort refusing;
    window.host = "kodi://127.0.0.1";
    window.port = refusing.portText();
    std::ostringstream diagnostics;
    PollLimits limits = limitsHere();
    limits.kodiTcp.port = refusing.portText();
    Controller controller(window, probe, std::make_unique<MemorySettings>(), diagnostics, limits);
    for (int cycle = 0; cycle < 3; ++cycle) {
        controller.Timer1Timer();
        REQUIRE(window.takeNews(controller));
    }
    const std::string lines = diagnostics.str();
    CAPTURE(lines);
    CHECK(lines.starts_with("quillcast: Kodi at 127.0.0.1:" + refusing.portText()));
    CHECK(std::count(lines.begin(), lines.end(), '\n') == 1);
    CHECK(probe.calls == 0); // a host typed as kodi:// needs no window
}

TEST_CASE("The boxes load what is stored, take the defaults for the rest, and are saved as shown")
{
    struct Row
    {
        const char *name;
        std::map<std::string, std::string> stored;
        std::string unreadable;
        std::string host, port; // in the boxes once loaded
        std::vector<std::string> errors;
    };
    const Row rows[] = {
        {"a first run shows the defaults", {}, {}, "localhost", "80"},
        {"a stored host and the default port", {{"Host", "media-room"}}, {}, "media-room", "80"},
        {"an empty host is a value", {{"Host", ""}, {"Port", "8080"}}, {}, "", "8080"},
        {"a port that is not text stops the load there",
         {{"Host", "media-room"}},
         "Port",
         "media-room",
         "design",
         {"Invalid registry data type: \"Port\""}},
    };
    for (const Row &row : rows) {
        CAPTURE(row.name);
        FakeProbe probe;
        FakeWindow window;
        window.host = window.port = "design";
        auto settings = std::make_unique<MemorySettings>();
        MemorySettings &store = *settings;
        store.values = row.stored;
        store.unreadable = row.unreadable;
        std::ostringstream diagnostics;
        Controller controller(window, probe, std::move(settings), diagnostics, limitsHere());
        controller.FormCreate();
        CHECK(window.host == row.host);
        CHECK(window.port == row.port);
        CHECK(window.errors == row.errors);

        window.host = "edited";
        controller.AppProp1QueryEndSession();
        CHECK(store.values["Host"] == "edited");
        CHECK(store.values["Port"] == row.port);
    }
}

TEST_CASE("Each command's caller has its answer, and a refusal is written once while it stands")
{
    std::atomic<bool> refusing = true;
    XbmcFixture fixture([&refusing](int, const std::string &request) {
        if (request.find("getcurrentlyplaying") != std::string::npos)
            return LoopbackPeer::Answer{"HTTP/1.0 200 OK\r\n\r\n<li>Artist:Band\n<li>Title:Song\n"};
        return LoopbackPeer::Answer{refusing ? "HTTP/1.0 200 OK\r\n\r\n<li>Error:Busy\n"
                                             : "HTTP/1.0 200 OK\r\n\r\n<li>OK\n"};
    });
    fixture.cycle();
    const std::string refusal =
        "XBMC at localhost:" + fixture.peer.portText() + " refused PlayNext: Busy";

    std::vector<std::string> answers;
    const auto next = [&] {
        fixture.controller.command({Control::Next}, [&answers](const std::string &failure) {
            answers.push_back(failure);
        });
        REQUIRE(fixture.window.takeNews(fixture.controller));
    };
    next();
    next();
    refusing = false;
    next();
    refusing = true;
    next();
    CHECK(answers == std::vector<std::string>{refusal, refusal, "", refusal});
    // A command that nobody waits for, as from a menu, goes out all the same, and its refusal
    // stands: no line more, and no error.
    const std::size_t asked = fixture.peer.requests().size();
    fixture.controller.command({Control::Next}, nullptr);
    REQUIRE(fixture.window.takeNews(fixture.controller));
    CHECK(fixture.peer.requests().size() == asked + 1);
    CHECK(fixture.window.errors.empty());
    CHECK(fixture.diagnostics.str() == "quillcast: " + refusal + "\nquillcast: " + refusal + "\n");
    // What plays stays as the media center told it.
    CHECK(fixture.shown == std::vector<std::string>{"Quillcast", "Band - Song"});
}
