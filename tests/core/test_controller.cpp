// The controller that both programs' windows are glue for: Start/Stop, the timer's cycle, the
// poller's news, and each change of what plays handed once to every output.

#include "fakeprobe.h"
#include "loopbackpeer.h"
#include "memorysettings.h"
#include "printing.h"
#include "refusingport.h"

#include "common/controller.h"
#include "common/outputs.h"

#include <doctest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Stands in for a program's window: its boxes, its timer and its error box, and the news that
// the poller's thread posts to it, which the test's thread takes as the window's thread would.
class FakeWindow final : public MainWindowView
{
public:
    // Keeps the address alone, for tests to compare: it is the controller's from its construction
    // and null again once it has ended.
    void driveBy(Controller *controller) override { drivenBy = controller; }
    std::string hostText() const override { return host; }
    std::string portText() const override { return port; }
    void setHostText(const std::string &text) override { host = text; }
    void setPortText(const std::string &text) override { port = text; }
    void showPolling(bool polling) override { shownPolling = polling; }
    void setPollTimerArmed(bool enabled) override { timerArmed = enabled; }
    void showError(std::string_view message) override { errors.emplace_back(message); }
    // Called on the poller's thread, so it counts and signals but never calls the controller. The
    // controller's handler runs later, in takeNews, on the thread that calls it.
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
            // Comparing the two counts keeps a post that came before the wait: with m_posts at 1
            // and m_taken at 0 this returns at once. A false result means that no new post came
            // within the limit.
            if (!m_posted.wait_for(lock, limit, [this] { return m_posts > m_taken; }))
                return false;
            // Posts that piled up are taken as one: with 3 posted and 1 taken, m_taken becomes 3
            // and the controller is called once.
            m_taken = m_posts;
        }
        // The block above has released the mutex by now, so a post made while the controller
        // handles the news can lock it without a deadlock.
        controller.onPollerNews();
        return true;
    }

    // The boxes' first values last only until a controller is constructed, as it loads its
    // settings into them. A test that wants its own host or port sets it after that.
    std::string host = "localhost";
    std::string port;
    bool shownPolling = true;
    // Starts false, so a timer found armed after construction was armed by the controller.
    bool timerArmed = false;
    Controller *drivenBy = nullptr;
    std::vector<std::string> errors;

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    // Both counts are guarded by m_mutex, since one is raised on the poller's thread and compared
    // on the test's.
    int m_posts = 0;
    int m_taken = 0;
};

// Keeps every text it is shown, and fails when told to.
class RecordingOutput final : public Output
{
public:
    // The vector stays the caller's and is held by reference, so it has to exist whenever show
    // runs. An empty failure makes an output that succeeds.
    explicit RecordingOutput(std::vector<std::string> &shown, std::string failure = {})
        : m_shown(shown), m_failure(std::move(failure))
    {}
    std::optional<std::string> show(const NowPlaying &nowPlaying, NowPlayingParts) override
    {
        // The text is recorded before the failure is returned, so a failing output still proves
        // what it was handed.
        m_shown.push_back(nowPlaying.text);
        if (m_failure.empty())
            return std::nullopt;
        return m_failure;
    }

private:
    std::vector<std::string> &m_shown;
    std::string m_failure;
};

// Kodi's TCP interface is asked on a port that refuses, on no host of this computer: a Kodi
// running here changes nothing.
PollLimits limitsHere()
{
    // One object, made at the first call and kept until the program ends, so each call gives the
    // same port and the limits never outlive what holds it.
    static const RefusingPort refusing;
    PollLimits limits;
    limits.xbmc.wait = 5s;
    limits.kodiTcp = {refusing.portText(), {}};
    return limits;
}

// XBMC playing a song, with a controller that follows it and one output.
struct XbmcFixture
{
    // With no script, the peer gives the same song in answer to whatever it is asked. A script of
    // the test's own can choose its answer by the request's number or text.
    explicit XbmcFixture(LoopbackPeer::Script script = nullptr)
        : peer(script ? std::move(script) : [](int, const std::string &) {
              return LoopbackPeer::Answer{
                  "HTTP/1.0 200 OK\r\n\r\n<li>Artist:Band\n<li>Title:Song\n"};
          })
    {
        // Set in the body, after the members are built: the controller's constructor loads the
        // stored or default port into the box and would overwrite an earlier value.
        window.port = peer.portText();
        // Adding the output hands it the current text at once, so `shown` holds \"Quillcast\"
        // before the first cycle.
        controller.addOutput(std::make_unique<RecordingOutput>(shown));
    }

    // One tick of the poll timer and the news of the cycle it started.
    void cycle()
    {
        // The tick returns while the request is still under way on the poller's thread; its result
        // reaches the outputs when takeNews hands the news to the controller.
        controller.onPollTimer();
        CHECK_FALSE(window.timerArmed); // it rests while the cycle runs
        REQUIRE(window.takeNews(controller));
    }

    // The order of these members matters. The controller is declared last, so it is built from
    // finished members and destroyed first, while the window it lets go of, and the peer and the
    // text list, still exist.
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
    // The artist and the title of the reply are joined into one text: \"Band\" and \"Song\" become
    // \"Band - Song\".
    CHECK(fixture.shown == std::vector<std::string>{"Quillcast", "Band - Song"});
    CHECK(fixture.controller.published().title == "Song");
    CHECK(fixture.controller.published().artists == std::vector<std::string>{"Band"});

    fixture.cycle();
    CHECK(fixture.window.timerArmed);
    // Two cycles made two requests, so the unchanged list below comes from comparing songs and not
    // from a cycle that never asked.
    CHECK(fixture.peer.requests().size() == 2);
    CHECK(fixture.shown.size() == 2); // the same song again is no change
    CHECK(fixture.window.errors.empty());
    CHECK(fixture.diagnostics.str().empty());
}

TEST_CASE("Stop rests the timer and unlocks the boxes, what stands stays; Start undoes it")
{
    XbmcFixture fixture;
    fixture.cycle();
    REQUIRE(fixture.controller.published().text == "Band - Song");

    // The same call serves both ways. A new controller is polling already, so this first one stops
    // it and the next one starts it.
    fixture.controller.onStartStop();
    CHECK_FALSE(fixture.controller.polling());
    CHECK_FALSE(fixture.window.shownPolling);
    CHECK_FALSE(fixture.window.timerArmed);
    CHECK(fixture.controller.published().text == "Band - Song");

    fixture.controller.onStartStop();
    CHECK(fixture.controller.polling());
    CHECK(fixture.window.shownPolling);
    CHECK(fixture.window.timerArmed);
    CHECK(fixture.controller.published().text == "Band - Song");
    // Neither Stop nor Start handed anything to the output: the list is as the cycle before them
    // left it.
    CHECK(fixture.shown == std::vector<std::string>{"Quillcast", "Band - Song"});
}

TEST_CASE("A cycle that Stop cut short publishes nothing and arms no timer while stopped")
{
    // XBMC sends the head of its reply, then nothing: the cycle runs until the stop.
    XbmcFixture fixture([](int, const std::string &) {
        // An artist without a title, on a connection that stays open. Had the cycle published this
        // unfinished reply, the text checked at the end would no longer be \"Quillcast\".
        return LoopbackPeer::Answer{"HTTP/1.0 200 OK\r\n\r\n<li>Artist:Band\n",
                                    LoopbackPeer::Answer::Then::HoldOpen};
    });
    // Called directly, as fixture.cycle() would wait for news that is meant to come only after the
    // stop.
    fixture.controller.onPollTimer();
    // Stopped once XBMC has the request: the cycle runs on the poller's thread by then.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (fixture.peer.requests().empty()) {
        // Without the deadline, a request that never arrives would leave the test looping for
        // ever.
        REQUIRE(std::chrono::steady_clock::now() < deadline);
        std::this_thread::sleep_for(1ms);
    }
    fixture.controller.onStartStop();
    // A cycle that was cut short still posts its news, and the controller has to take it before
    // the checks mean anything: it is in this handling that a cycle's end would otherwise arm the
    // timer.
    REQUIRE(fixture.window.takeNews(fixture.controller));
    CHECK_FALSE(fixture.window.timerArmed);
    CHECK(fixture.shown == std::vector<std::string>{"Quillcast"});
    CHECK(fixture.controller.published().text == "Quillcast");
}

TEST_CASE("An error in a tick is shown, and polling goes on")
{
    XbmcFixture fixture;
    // Makes the tick itself fail, through the probe, before any media center has answered.
    fixture.probe.failure = "the window system said no";
    fixture.controller.onPollTimer();
    // No news is taken first: the error is shown and the timer armed again by the time onPollTimer
    // returns. A timer left at rest would bring no further tick, and polling would end with one
    // error.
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
    // The late output gets the text that stands and no history: \"Quillcast\", shown to the
    // fixture's output earlier, is absent.
    CHECK(late == std::vector<std::string>{"Band - Song"});
}

TEST_CASE("An output that fails has its line written, and the outputs after it are still shown")
{
    XbmcFixture fixture;
    std::vector<std::string> failing, after;
    // The order of adding is the point: the failing output stands between the fixture's own and
    // `after`, so `after` shows whether a failure ends the round.
    fixture.controller.addOutput(std::make_unique<RecordingOutput>(failing, "quillcast: broke"));
    fixture.controller.addOutput(std::make_unique<RecordingOutput>(after));
    fixture.cycle();
    CHECK(failing == std::vector<std::string>{"Quillcast", "Band - Song"});
    CHECK(after == std::vector<std::string>{"Quillcast", "Band - Song"});
    // The output failed twice, once when it was added and shown \"Quillcast\" and once for the
    // song. Each failed show writes its line, even when the text is the same as before.
    CHECK(fixture.diagnostics.str() == "quillcast: broke\nquillcast: broke\n");
}

TEST_CASE("Why Kodi told nothing is written once while it stands")
{
    FakeProbe probe{MediaCenter::None};
    FakeWindow window;
    const RefusingPort refusing;
    std::ostringstream diagnostics;
    PollLimits limits = limitsHere();
    // The TCP interface gets the same refusing port as the box below, so both ways of asking Kodi
    // are refused.
    limits.kodiTcp.port = refusing.portText();
    Controller controller(window, probe, std::make_unique<MemorySettings>(), diagnostics, limits);
    // The boxes are filled after the controller is made, which has just loaded its defaults into
    // them.
    window.host = "kodi://127.0.0.1";
    window.port = refusing.portText();
    // Three full cycles meet the same refusal; a line for each would give three line ends below
    // instead of one.
    for (int cycle = 0; cycle < 3; ++cycle) {
        controller.onPollTimer();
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
        // The name of the setting that the store fails to read; empty when it can read them all.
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
         "80",
         {"Invalid registry data type: \"Port\""}},
    };
    for (const Row &row : rows) {
        CAPTURE(row.name);
        FakeProbe probe;
        FakeWindow window;
        // Neither a stored value nor a default, so a box that the controller failed to fill would
        // still say \"design\".
        window.host = window.port = "design";
        MemorySettings store;
        store.values = row.stored;
        store.unreadable = row.unreadable;
        std::ostringstream diagnostics;
        {
            // The controller owns its settings object, so it is given one that borrows the store.
            // The store then outlives the controller and can be looked at after the inner block
            // ends.
            Controller controller(window, probe, std::make_unique<BorrowedSettings>(store),
                                  diagnostics, limitsHere());
            CHECK(window.drivenBy == &controller);
            CHECK(window.timerArmed);
            CHECK(window.host == row.host);
            CHECK(window.port == row.port);
            CHECK(window.errors == row.errors);

            // Two different edits tell the two saves apart: \"edited\" can come only from the
            // session's end, \"edited again\" only from the controller's own.
            window.host = "edited";
            controller.onSessionEnding();
            CHECK(store.values["Host"] == "edited");
            // In the last row this is \"80\": the port that could not be read has been replaced by
            // the default that the box showed.
            CHECK(store.values["Port"] == row.port);
            window.host = "edited again";
        }
        // The controller's end saves the boxes too, and lets the window go.
        CHECK(store.values["Host"] == "edited again");
        CHECK(window.drivenBy == nullptr);
    }
}

TEST_CASE("Each command's caller has its answer, and a refusal is written once while it stands")
{
    // Atomic because the test's thread changes it while the peer's script reads it. It is declared
    // before the fixture, so it outlives the peer that holds the reference.
    std::atomic<bool> refusing = true;
    XbmcFixture fixture([&refusing](int, const std::string &request) {
        // Polls are always answered with the song, so `refusing` affects the commands alone.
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
        // Each command's news is taken before the next is sent, so the answers line up with the
        // calls.
        REQUIRE(fixture.window.takeNews(fixture.controller));
    };
    next();
    next();
    refusing = false;
    next();
    refusing = true;
    next();
    // An empty string stands for success. Callers hear of a refusal each time, even where the
    // diagnostics stay silent because it was written already.
    CHECK(answers == std::vector<std::string>{refusal, refusal, "", refusal});
    // A command that nobody waits for, as from a menu, goes out all the same, and its refusal
    // stands: no line more, and no error.
    const std::size_t asked = fixture.peer.requests().size();
    fixture.controller.command({Control::Next}, nullptr);
    REQUIRE(fixture.window.takeNews(fixture.controller));
    CHECK(fixture.peer.requests().size() == asked + 1);
    CHECK(fixture.window.errors.empty());
    // Four refusals, two lines. The first writes one, the second repeats it and is silent, the
    // success ends it, the next refusal writes again, and the command without a caller adds
    // nothing.
    CHECK(fixture.diagnostics.str() == "quillcast: " + refusal + "\nquillcast: " + refusal + "\n");
    // What plays stays as the media center told it.
    CHECK(fixture.shown == std::vector<std::string>{"Quillcast", "Band - Song"});
}

namespace {

// The outputs that the settings make, each telling when it is made, what it is shown, and when
// it goes; the first made of a group in `failing` fails its first show, as an overlay whose port is
// taken does.
struct ConfiguredLog
{
    // One list for all the outputs, so a test can check the order between them, such as an old
    // server gone before a new one is made.
    std::vector<std::string> events;
    // Groups whose next output is to fail at its start. Making that output removes the entry, so a
    // second try succeeds.
    std::vector<std::string> failing;

    // Holds what the span from outputs() points to, so that span is good until outputs() is called
    // again or the log ends.
    std::vector<ConfiguredOutput> kinds;

    // Stands in for each output that the settings make, by its group.
    std::span<const ConfiguredOutput> outputs()
    {
        kinds.clear();
        // Walks the program's own table and swaps just the factories, so the groups and their
        // order are the real ones. The factories and the outputs they make refer to this log,
        // which therefore has to be declared before the controller that owns them.
        for (const ConfiguredOutput &real : configuredOutputs()) {
            const std::string group(real.group);
            kinds.push_back({real.group,
                             [this, group](const SettingValues &values,
                                           OutputReport) -> std::unique_ptr<Output> {
                                 std::string made(group);
                                 for (const auto &[name, value] : values) {
                                     // The output is named by its group and the non-empty values
                                     // of its settings, without the switches: CoverFile with the
                                     // path /tmp/c.png becomes \"CoverFile /tmp/c.png\". The
                                     // result of findSetting is used unchecked, so the values may
                                     // hold only names from the settings table.
                                     if (findSetting(name)->group == group &&
                                         findSetting(name)->kind != FieldKind::Switch &&
                                         !value.empty())
                                         made += " " + value;
                                 }
                                 events.push_back("made " + made);
                                 // It fails once: the port is free by the next try.
                                 const bool fails = std::erase(failing, group) > 0;
                                 return std::make_unique<Logged>(*this, made, fails);
                             }});
        }
        return kinds;
    }

    struct Logged final : Output
    {
        Logged(ConfiguredLog &log, std::string name, bool fails)
            : log(log), name(std::move(name)), fails(fails)
        {}
        // Runs whenever the controller drops the output, the controller's own end included, so the
        // log must still exist then.
        ~Logged() override { log.events.push_back("gone " + name); }
        OutputStart start() override
        {
            // Reported as a result, not thrown: the object has been made and lives on, so a failed
            // output still logs \"gone\" when it is replaced.
            if (fails)
                return OutputFailed{"quillcast: " + name + " cannot start"};
            return OutputRuns{};
        }
        std::optional<std::string> show(const NowPlaying &nowPlaying, NowPlayingParts) override
        {
            log.events.push_back(name + " shows " + nowPlaying.text);
            return std::nullopt;
        }
        ConfiguredLog &log;
        std::string name;
        bool fails;
    };
};

SettingValues with(std::initializer_list<std::pair<const std::string, std::string>> changes)
{
    // What a store that holds nothing loads: every setting at its default.
    SettingValues values = loadSettings(MemorySettings()).values;
    // Each name is in the defaults already, so the value has to be overwritten; a plain insert
    // would leave the default in place.
    for (const auto &[name, value] : changes)
        values.insert_or_assign(name, value);
    return values;
}

} // namespace

TEST_CASE("The outputs that the settings turn on start at once, follow each OK, and stop when off")
{
    XbmcFixture fixture;
    auto settings = std::make_unique<MemorySettings>();
    // Taken before the pointer is moved into the controller. The move hands over ownership but
    // leaves the object where it is, so the reference holds as long as the controller lives.
    MemorySettings &store = *settings;
    store.values = {{"CoverFile", "true"}, {"CoverFilePath", "/tmp/c.png"}};
    ConfiguredLog log;
    Controller controller(fixture.window, fixture.probe, std::move(settings), fixture.diagnostics,
                          limitsHere());
    fixture.window.port = fixture.peer.portText(); // this controller loaded the default
    controller.startConfiguredOutputs({}, log.outputs());
    CHECK(log.events == std::vector<std::string>{"made CoverFile /tmp/c.png",
                                                 "CoverFile /tmp/c.png shows Quillcast"});
    CHECK(controller.storedSettings() ==
          with({{"CoverFile", "true"}, {"CoverFilePath", "/tmp/c.png"}}));

    // Not fixture.cycle(), which would drive the fixture's own controller and not the one under
    // test here.
    controller.onPollTimer();
    REQUIRE(fixture.window.takeNews(controller));
    // Cleared before each step, so the next comparison sees the events of that step alone.
    log.events.clear();

    // The overlay turned on shows what plays at once; the cover file, unchanged, is left alone.
    SettingValues values =
        with({{"CoverFile", "true"}, {"CoverFilePath", "/tmp/c.png"}, {"Overlay", "true"}});
    Controller::Applied applied = controller.applySettings(values);
    CHECK(applied.kept);
    CHECK(applied.failures.empty());
    CHECK(log.events == std::vector<std::string>{"made Overlay 127.0.0.1:4771",
                                                 "Overlay 127.0.0.1:4771 shows Band - Song"});
    CHECK(store.values["Overlay"] == "true");
    // The address was not among the changes: the default is written along with the rest.
    CHECK(store.values["OverlayAddress"] == "127.0.0.1:4771");
    // Every setting of the table is stored, and nothing else.
    std::vector<std::string> storedNames;
    for (const auto &[name, value] : store.values)
        storedNames.push_back(name);
    std::vector<std::string> tableNames;
    for (const Setting &setting : settingsTable())
        tableNames.emplace_back(setting.name);
    // The store is read in the order of its names, the table in an order of its own, so the
    // table's names are sorted before the two are compared.
    std::sort(tableNames.begin(), tableNames.end());
    CHECK(storedNames == tableNames);

    // A new address: the old server goes before the new one takes a port.
    log.events.clear();
    values["OverlayAddress"] = "127.0.0.1:5000";
    controller.applySettings(values);
    // The cover file is missing from the list because its settings are the same as before; only
    // the output whose values changed is made anew.
    CHECK(log.events == std::vector<std::string>{"gone Overlay 127.0.0.1:4771",
                                                 "made Overlay 127.0.0.1:5000",
                                                 "Overlay 127.0.0.1:5000 shows Band - Song"});

    // Turned off: gone, and the next change reaches the others alone.
    log.events.clear();
    values["Overlay"] = "false";
    values["CoverFile"] = "false";
    controller.applySettings(values);
    CHECK(log.events ==
          std::vector<std::string>{"gone Overlay 127.0.0.1:5000", "gone CoverFile /tmp/c.png"});
    CHECK(store.values["Overlay"] == "false");
    CHECK(fixture.diagnostics.str().empty());
}

TEST_CASE("The command line wins for the run, and is never stored")
{
    XbmcFixture fixture;
    auto settings = std::make_unique<MemorySettings>();
    MemorySettings &store = *settings;
    store.values = {{"Overlay", "false"}, {"OverlayAddress", "127.0.0.1:9000"}};
    ConfiguredLog log;
    Controller controller(fixture.window, fixture.probe, std::move(settings), fixture.diagnostics,
                          limitsHere());
    controller.startConfiguredOutputs({{"Overlay", "true"}, {"DiscordApplicationId", "77"}},
                                      log.outputs());
    CHECK(log.events.front() == "made Overlay 127.0.0.1:9000");
    CHECK(controller.commandLineSettings().at("Overlay") == "true");

    log.events.clear();
    // These values have Overlay at \"false\" and an empty DiscordApplicationId, as the defaults
    // do. The overlay still runs and Discord still gets 77, because the command line is laid over
    // them again.
    controller.applySettings(with({{"OverlayAddress", "127.0.0.1:9001"}, {"Discord", "true"}}));
    CHECK(log.events ==
          std::vector<std::string>{"gone Overlay 127.0.0.1:9000", "made Overlay 127.0.0.1:9001",
                                   "Overlay 127.0.0.1:9001 shows Quillcast",
                                   "made Discord 77 false true true false clear true",
                                   "Discord 77 false true true false clear true shows "
                                   "Quillcast"});
    // What is stored is what applySettings was given, before the command line was laid over it.
    CHECK(store.values["Overlay"] == "false");
    CHECK(store.values["DiscordApplicationId"] == "");
}

TEST_CASE("A fault in the store is one line, and only its output stays off")
{
    XbmcFixture fixture;
    auto settings = std::make_unique<MemorySettings>();
    // Three outputs are on and two have a fault, of different kinds: the overlay's address can be
    // read but is a host name where an IP address is needed, and the now-playing file has a
    // setting that cannot be read at all.
    settings->values = {{"Overlay", "true"},        {"OverlayAddress", "localhost:80"},
                        {"CoverFile", "true"},      {"CoverFilePath", "c.png"},
                        {"NowPlayingFile", "true"}, {"NowPlayingFilePath", "np.txt"}};
    settings->unreadable = "NowPlayingFormat";
    ConfiguredLog log;
    Controller controller(fixture.window, fixture.probe, std::move(settings), fixture.diagnostics,
                          limitsHere());
    controller.startConfiguredOutputs({}, log.outputs());
    CHECK(log.events ==
          std::vector<std::string>{"made CoverFile c.png", "CoverFile c.png shows Quillcast"});
    // The setting that could not be read has no text to quote, hence the empty quotes; the bad
    // address is quoted as stored.
    CHECK(fixture.diagnostics.str() ==
          "quillcast: the stored setting NowPlayingFormat (\"\"): Invalid registry data type: "
          "\"NowPlayingFormat\"; Now-playing file stays off until it is mended in the settings "
          "window\n"
          "quillcast: the stored setting OverlayAddress (\"localhost:80\"): not an IPv4 or IPv6 "
          "address, as in 127.0.0.1:4771 or [::1]:4771; Browser overlay (for OBS) stays off until "
          "it is mended in the settings window\n");
    // The window shows the stored text, to be mended.
    CHECK(controller.storedSettings().at("OverlayAddress") == "localhost:80");
}

TEST_CASE("An output that cannot start is told by its group, and tried again at the next OK")
{
    XbmcFixture fixture;
    auto settings = std::make_unique<MemorySettings>();
    MemorySettings &store = *settings;
    ConfiguredLog log;
    log.failing = {"Overlay"};
    Controller controller(fixture.window, fixture.probe, std::move(settings), fixture.diagnostics,
                          limitsHere());
    // Nothing is turned on yet, so no output is made and the entry in `failing` is still there for
    // the first OK.
    controller.startConfiguredOutputs({}, log.outputs());
    const SettingValues values = with({{"Overlay", "true"}});
    Controller::Applied applied = controller.applySettings(values);
    CHECK(applied.failures == std::vector<std::pair<std::string, std::string>>{
                                  {"Overlay", "quillcast: Overlay 127.0.0.1:4771 cannot start"}});
    CHECK(store.values["Overlay"] == "true"); // kept on, to be mended

    log.events.clear();
    // The same values again. An output that runs would be left alone, but one that failed to start
    // is made anew.
    applied = controller.applySettings(values);
    CHECK(applied.failures.empty());
    // The failed output was kept until this OK, and goes before its successor is made.
    CHECK(log.events == std::vector<std::string>{"gone Overlay 127.0.0.1:4771",
                                                 "made Overlay 127.0.0.1:4771",
                                                 "Overlay 127.0.0.1:4771 shows Quillcast"});
}

TEST_CASE("A store that cannot be written is told, and what was applied runs")
{
    XbmcFixture fixture;
    auto settings = std::make_unique<MemorySettings>();
    settings->writable = false;
    ConfiguredLog log;
    Controller controller(fixture.window, fixture.probe, std::move(settings), fixture.diagnostics,
                          limitsHere());
    controller.startConfiguredOutputs({}, log.outputs());
    const Controller::Applied applied =
        controller.applySettings(with({{"CoverFile", "true"}, {"CoverFilePath", "c.png"}}));
    // The two results are separate: `kept` tells whether the store took the values, while the
    // events below show that the output was started regardless.
    CHECK_FALSE(applied.kept);
    CHECK(applied.storeFault == "The settings cannot be written to where they are kept.");
    CHECK(log.events ==
          std::vector<std::string>{"made CoverFile c.png", "CoverFile c.png shows Quillcast"});
}
