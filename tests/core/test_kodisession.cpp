// The conversation with Kodi over its TCP interface, without a socket: what is sent when, what
// each answer and notification shows, and what ends the connection. The values are Kodi 20.1's
// own bytes on that interface.

#include "core/kodirpc.h"
#include "core/kodisession.h"

#include "printing.h"

#include <doctest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using Clock = KodiSession::Clock;

namespace {

// The fault, problem and failure texts expected below spell this name out, so a change here means
// a change in those literals too.
const std::string kKodi = "Kodi at 127.0.0.1:9090";

// Both arguments are pasted in unescaped: data must be one complete JSON value, and method must
// hold no quote or backslash.
std::string notification(std::string_view method, std::string_view data)
{
    // For System.OnQuit with {"exitcode":0} this gives
    // {"jsonrpc":"2.0","method":"System.OnQuit","params":{"data":{"exitcode":0},"sender":"xbmc"}}.
    // No newline ends it, so joined notifications stand back to back and the session has to find
    // where one value stops and the next begins.
    return R"({"jsonrpc":"2.0","method":")" + std::string(method) + R"(","params":{"data":)" +
           std::string(data) + R"(,"sender":"xbmc"}})";
}

// Must stay above kOnPlay: constants at namespace scope in one source file are initialised from
// top to bottom, and kOnPlay is built from this one.
const std::string kItemData = R"({"item":{"type":"unknown"},"player":{"playerid":0,"speed":1}})";
const std::string kOnPlay = notification("Player.OnPlay", kItemData);
const std::string kOnAdd =
    notification("Playlist.OnAdd", R"({"item":{"type":"unknown"},"playlistid":0,"position":0})");
// Unlike the other notifications here, this one ends what the session follows: after it the
// session sends and shows nothing more.
const std::string kOnQuit = notification("System.OnQuit", R"({"exitcode":0})");

// Kodi's answer to the batch while it plays this song, or, with empty texts, nothing.
std::string answer(std::string_view artist, std::string_view title, bool internetStream = false,
                   bool paused = false)
{
    // An empty title also empties the path and the file name. Otherwise answer("", "") would still
    // name a file, "/music/.ogg", and would not be an answer with nothing in it.
    const std::string path = title.empty() ? "" : "/music/" + std::string(title) + ".ogg";
    const std::string file = title.empty() ? "" : std::string(title) + ".ogg";
    // Artist and title go in unescaped, so a quote or backslash in them would break the JSON. The
    // last character has to stay the closing bracket of the array: songAt, videoAt and
    // songWithItem drop it to append further entries.
    return R"([{"id":1,"jsonrpc":"2.0","result":{"MusicPlayer.Artist":")" + std::string(artist) +
           R"(","MusicPlayer.Title":")" + std::string(title) + R"(","Player.Filename":")" + file +
           R"(","Player.Filenameandpath":")" + path +
           R"(","VideoPlayer.Artist":"","VideoPlayer.Episode":"","VideoPlayer.Season":"",)"
           R"("VideoPlayer.TVShowTitle":"","VideoPlayer.Title":""}},)"
           R"({"id":2,"jsonrpc":"2.0","result":{"Player.IsInternetStream":)" +
           (internetStream ? "true" : "false") + R"(,"Player.Paused":)" +
           (paused ? "true" : "false") + "}}]";
}

const std::string kSong = answer("Band 1", "Song 1");
const std::string kNothing = answer("", "");
// While it shuts down, Kodi still answers, with nothing.
const std::string kQuittingAnswer =
    R"([{"id":1,"jsonrpc":"2.0","result":null},{"id":2,"jsonrpc":"2.0","result":null}])";

// The answer to the batch with the music player playing at this many milliseconds of an hour.
std::string songAt(long long milliseconds)
{
    // Extends the answer for kSong, so text and playing state are the same whatever the position,
    // and two results differ in their time alone.
    std::string body = kSong;
    body.pop_back();
    // The position is split into Kodi's fields: 1799955 gives 1799955 / 60000 = 29 minutes,
    // 1799955 / 1000 % 60 = 59 seconds and 1799955 % 1000 = 955 milliseconds. The hours are fixed
    // at 0, so the argument must stay below 3600000. Entry 3 carries the time and entry 4 an
    // error, which is how a playing music player and an idle video player look.
    return body + R"(,{"id":3,"jsonrpc":"2.0","result":{"speed":1,"time":{"hours":0,)" +
           R"("milliseconds":)" + std::to_string(milliseconds % 1000) + R"(,"minutes":)" +
           std::to_string(milliseconds / 60000) + R"(,"seconds":)" +
           std::to_string(milliseconds / 1000 % 60) +
           R"(},"totaltime":{"hours":1,"milliseconds":0,"minutes":0,"seconds":0}}},)"
           R"({"error":{"code":-32100,"message":"Failed to execute method."},"id":4,)"
           R"("jsonrpc":"2.0"}])";
}

// An arbitrary start. The session is told the time with each call, so the tests step through waits
// of seconds or hours without sleeping.
const Clock::time_point t0 = Clock::time_point(1000h);

std::string batch()
{
    // Taken from kodiBatchRequest rather than spelled out, so these tests check when the batch is
    // sent and not what it contains.
    return std::string(kodiBatchRequest());
}

// A session that has asked on connecting and been answered with a song playing.
KodiSession answeredSession(Clock::time_point &now)
{
    // now is passed by reference and moved on 1.01 s in total, so the caller goes on from the
    // moment at which the returned session is idle.
    KodiSession session(kKodi);
    REQUIRE(session.start(now).send == batch());
    now += 10ms;
    const KodiSessionStep step = session.received(kSong, now);
    REQUIRE(step.nowPlaying);
    REQUIRE(step.nowPlaying->text == "Band 1 - Song 1");
    // Takes the clock past the shortest gap since the request. Without this step a notification at
    // now would be held back, and the tests that expect the batch in the same step would fail.
    now += 1s;
    return session;
}

} // namespace

TEST_CASE("on connecting the session asks once, and waits for the answer")
{
    KodiSession session(kKodi);
    const KodiSessionStep step = session.start(t0);
    CHECK(step.send == batch());
    // Before the first answer the session claims nothing about what plays, not even that nothing
    // does.
    CHECK_FALSE(step.nowPlaying);
    CHECK_FALSE(step.fault);
    // The deadline counts from the moment the request was handed out.
    CHECK(session.wakeAt() == t0 + kAnswerWait);
    // Nothing that is not an answer makes it ask a second time while the first is out.
    CHECK(session.received(kOnPlay, t0 + 1ms).send == "");
}

TEST_CASE("what each answer shows")
{
    const struct
    {
        const char *name;
        std::string answer;
        std::string text;
        Playback playback;
        // A problem is told beside what to show and leaves the connection up. A fault ends it, and
        // none of these rows expects one.
        std::string problem;
    } rows[] = {
        {"a song", kSong, "Band 1 - Song 1", Playback::Playing, ""},
        {"a paused song keeps its text", answer("Band 1", "Song 1", false, true), "Band 1 - Song 1",
         Playback::Paused, ""},
        {"nothing plays", kNothing, "Quillcast", Playback::Stopped, ""},
        {"Kodi shutting down knows of nothing", kQuittingAnswer, "Quillcast", Playback::Stopped,
         ""},
        {"the same rules as over HTTP: several artists",
         answer("Queen / David Bowie", "Under Pressure"), "Queen & David Bowie - Under Pressure",
         Playback::Playing, ""},
        {"an error for the whole batch, whose id Kodi could not read",
         R"({"error":{"code":-32700,"message":"Parse error."},"id":null,"jsonrpc":"2.0"})",
         "Quillcast", Playback::Stopped,
         "Kodi at 127.0.0.1:9090 answered with a JSON-RPC error -32700: Parse error."},
        {"an error for one request of the batch",
         R"([{"error":{"code":-32601,"message":"Method not found."},"id":1,"jsonrpc":"2.0"},)"
         R"({"id":2,"jsonrpc":"2.0","result":{}}])",
         "Quillcast", Playback::Stopped,
         "Kodi at 127.0.0.1:9090 answered with a JSON-RPC error -32601: Method not found."},
        {"an array that is not the answer", "[1,2]", "Quillcast", Playback::Stopped,
         "Kodi at 127.0.0.1:9090 sent JSON that is not the answer asked for"},
    };
    for (const auto &row : rows) {
        // doctest runs the test case again for each subcase and enters one of them per run. It
        // knows them by name and place, so the names in a table must differ, or the later row
        // would be passed over.
        SUBCASE(row.name)
        {
            KodiSession session(kKodi);
            session.start(t0);
            const KodiSessionStep step = session.received(row.answer, t0 + 5ms);
            // Even an error or a wrong array yields something to show, namely the stopped state,
            // so an unusable answer cannot leave a song on display.
            REQUIRE(step.nowPlaying);
            CHECK(step.nowPlaying->text == row.text);
            CHECK(step.nowPlaying->playback == row.playback);
            CHECK(step.problem == row.problem);
            CHECK(step.send == "");
            CHECK_FALSE(step.fault);
            // Answered, and nothing plays from the internet: nothing to do until Kodi speaks.
            CHECK_FALSE(session.wakeAt());
        }
    }
}

TEST_CASE("an answer cut anywhere shows what plays once, when its last byte arrives")
{
    // From 1 to size - 1 both parts hold at least one byte, so the break falls once behind each
    // byte but the last: inside keys, inside strings and between brackets. Each cut gets a new
    // session, since bytes kept from one would spoil the next.
    for (std::size_t cut = 1; cut < kSong.size(); ++cut) {
        CAPTURE(cut);
        KodiSession session(kKodi);
        session.start(t0);
        const KodiSessionStep first = session.received(kSong.substr(0, cut), t0 + 1ms);
        // Part of an answer must be kept, neither shown nor taken for broken JSON.
        CHECK_FALSE(first.nowPlaying);
        const KodiSessionStep second = session.received(kSong.substr(cut), t0 + 2ms);
        REQUIRE(second.nowPlaying);
        CHECK(second.nowPlaying->text == "Band 1 - Song 1");
    }
}

TEST_CASE("which notifications make the session ask")
{
    // The handwritten rows probe how the method is read. What counts is a string under the
    // outermost "method" key. Whitespace and key order do not matter, the brace inside the string
    // "}" must not end the value early, and the escape u0050 is the letter P, so that row reads as
    // Player.OnPlay.
    const struct
    {
        const char *name;
        std::string value;
        bool asks;
    } rows[] = {
        {"play", kOnPlay, true},
        {"audio or video starts", notification("Player.OnAVStart", kItemData), true},
        {"audio or video changes", notification("Player.OnAVChange", kItemData), true},
        {"pause", notification("Player.OnPause", kItemData), true},
        {"resume", notification("Player.OnResume", kItemData), true},
        {"stop", notification("Player.OnStop", R"({"end":true,"item":{"type":"unknown"}})"), true},
        {"the method's name with whitespace around it",
         R"({ "jsonrpc" : "2.0" , "method" : "Player.OnPlay" , "params" : {} })", true},
        {"the method's name after the params", R"({"params":{"a":["}"]},"method":"Player.OnStop"})",
         true},
        {"an item added to a playlist", kOnAdd, false},
        {"a playlist cleared", notification("Playlist.OnClear", R"({"playlistid":0})"), false},
        {"the speed, as of a fast forward", notification("Player.OnSpeedChanged", kItemData), true},
        {"a seek",
         notification("Player.OnSeek", R"({"item":{"type":"unknown"},"player":{"playerid":0,)"
                                       R"("seekoffset":{"hours":0,"milliseconds":0,"minutes":)"
                                       R"(29,"seconds":54},"speed":1,"time":{"hours":0,)"
                                       R"("milliseconds":0,"minutes":30,"seconds":0}}})"),
         true},
        {"a player property", notification("Player.OnPropertyChanged", R"({"player":{}})"), false},
        {"the volume, which MPRIS shows",
         notification("Application.OnVolumeChanged", R"({"muted":false,"volume":50})"), true},
        {"the library", notification("VideoLibrary.OnUpdate", R"({"id":-1,"type":""})"), false},
        {"a method's name only as a value deeper down",
         R"({"jsonrpc":"2.0","method":"Other","params":{"method":"Player.OnPlay"}})", false},
        {"a method's name only inside a string",
         R"({"jsonrpc":"2.0","x":"\"method\":\"Player.OnPlay\"","method":"Other"})", false},
        {"a method that is no string", R"({"jsonrpc":"2.0","method":["Player.OnPlay"]})", false},
        {"a method's name with a letter escaped, which reads as the same name",
         R"({"method":"Player.On\u0050lay"})", true},
        {"an answer to something else", R"({"id":7,"jsonrpc":"2.0","result":"pong"})", false},
        {"an array", kSong, false},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            Clock::time_point now = t0;
            // Starting idle and past the shortest gap, the session has no reason to delay, so
            // whether a value counts shows in the very step that receives it.
            KodiSession session = answeredSession(now);
            const KodiSessionStep step = session.received(row.value, now);
            CHECK(step.send == (row.asks ? batch() : ""));
            // None of these values shows anything by itself. What plays is learnt from the answer
            // to the question.
            CHECK_FALSE(step.nowPlaying);
            CHECK_FALSE(step.fault);
            // While the request is out the next wake is the answer's deadline. The confirming
            // question that a change also brings turns up in wakeAt once the answer is in.
            if (row.asks)
                CHECK(session.wakeAt() == now + kAnswerWait);
            else
                CHECK_FALSE(session.wakeAt());
        }
    }
}

TEST_CASE("notifications while a request is out cost one request once its answer is in")
{
    Clock::time_point now = t0;
    KodiSession session = answeredSession(now);
    // These lines run anew before each subcase, so each one begins with a fresh session that has a
    // request out.
    REQUIRE(session.received(kOnPlay, now).send == batch());

    SUBCASE("a storm of 10,000 in one read")
    {
        // Even rounds add Player.OnAVStart and odd ones Player.OnPlay. Both count, so 10,000
        // reasons to ask arrive in a single call.
        std::string storm;
        for (int i = 0; i < 10000; ++i)
            storm += i % 2 ? kOnPlay : notification("Player.OnAVStart", kItemData);
        // One request is out at a time, so the storm is merely remembered as one question due.
        CHECK(session.received(storm, now + 1ms).send == "");
        const KodiSessionStep step = session.received(kSong, now + 50ms);
        CHECK(step.nowPlaying);
        // The answer just taken may have been computed before the notifications, so one more
        // question follows in the same step. It can go at once, as 50 ms are past the shortest
        // gap.
        CHECK(step.send == batch());
        CHECK(session.received(kSong, now + 60ms).send == "");
        // And once more a moment after the last of them.
        REQUIRE(session.wakeAt() == now + 1ms + kConfirmDelay);
        CHECK(session.wake(now + 1ms + kConfirmDelay).send == batch());
        CHECK(session.received(kSong, now + 600ms).send == "");
        // The confirming question is not confirmed in turn, or a session once told of a change
        // would go on asking for ever.
        CHECK_FALSE(session.wakeAt());
    }
    SUBCASE("notifications and the answer in one read, in either order")
    {
        // The second round builds on the first: the batch sent there is the request that kSong
        // answers here. The 100 ms added at the end keep the two questions further apart than the
        // shortest gap.
        for (const std::string &read : {kOnPlay + kSong, kSong + kOnPlay}) {
            CAPTURE(read);
            // With the notification first, the question waits for the answer behind it. With the
            // answer first, the request is already settled when the notification is read. Either
            // way one step carries both the song and the next question.
            const KodiSessionStep step = session.received(read, now + 50ms);
            CHECK(step.nowPlaying);
            CHECK(step.send == batch());
            now += 100ms;
        }
    }
    SUBCASE("notifications that do not count leave it at the answer")
    {
        // These leave no question due, so the answer that follows settles everything.
        CHECK(session.received(kOnAdd + kOnAdd, now + 1ms).send == "");
        const KodiSessionStep step = session.received(kSong, now + 50ms);
        CHECK(step.nowPlaying);
        CHECK(step.send == "");
    }
}

TEST_CASE("a storm of 10,000 notifications in a second, each in its own read, costs a bounded "
          "number of requests")
{
    // Kodi answers every request at once, the worst case for the count.
    KodiSession session(kKodi);
    Clock::time_point now = t0;
    // Counted in run, where request n is answered with the title "Song n". The text shown last
    // therefore tells which request it belongs to.
    int requests = 0;
    int answersTaken = 0;
    std::string lastText;
    // Takes a step as the program around the session would, and plays Kodi's part too: a request
    // is answered on the spot, at the current value of now, which is captured by reference. Since
    // no request stays out, the shortest gap alone limits how many are sent.
    const auto run = [&](const KodiSessionStep &step) {
        if (step.nowPlaying) {
            ++answersTaken;
            lastText = step.nowPlaying->text;
        }
        REQUIRE_FALSE(step.fault);
        if (step.send.empty())
            return;
        CHECK(step.send == batch());
        ++requests;
        // requests has been raised already, so the first answer is "Band - Song 1".
        const KodiSessionStep answered =
            session.received(answer("Band", "Song " + std::to_string(requests)), now);
        REQUIRE(answered.nowPlaying);
        ++answersTaken;
        lastText = answered.nowPlaying->text;
        REQUIRE(answered.send.empty()); // nothing came since the request
    };
    run(session.start(now));
    // 10,000 steps of 100 us run from t0 to t0 + 999.9 ms. The last index, 9999, is odd, so the
    // storm ends with a notification that counts.
    for (int i = 0; i < 10000; ++i) {
        now = t0 + i * 100us;
        // A wake that is due comes before the next read, as in an event loop. The session is given
        // the time for which it asked, while run answers at now, which may be up to one step
        // later.
        if (const auto wakeAt = session.wakeAt(); wakeAt && *wakeAt <= now)
            run(session.wake(*wakeAt));
        // Half of the reads are kOnAdd, which must add no requests, and half are kOnPlay.
        run(session.received(i % 2 ? kOnPlay : kOnAdd, now));
    }
    // The last notifications are asked about once the shortest gap allows, and once more a
    // moment after the last of them; then nothing is asked.
    const Clock::time_point lastNotification = now;
    // The cap of three keeps a session that never stops asking from hanging the test. Such a
    // session fails the check for an empty wakeAt after the loop instead.
    for (int wakes = 0; wakes < 3; ++wakes) {
        const std::optional<Clock::time_point> wakeAt = session.wakeAt();
        if (!wakeAt)
            break;
        // What is still due may come earlier, when it was held back by the gap, but not later than
        // the confirming question of the last change.
        CHECK(*wakeAt <= lastNotification + kConfirmDelay);
        now = *wakeAt;
        run(session.wake(now));
    }
    CHECK_FALSE(session.wakeAt());

    // One request on connecting, then at most one for each shortest gap of the second, and the
    // one after the storm.
    CHECK(requests <= 3 + 1s / kShortestAskGap);
    // The lower bound catches questions that were dropped instead of put off. Were the gap 20 ms,
    // one second would hold 50 gaps, and the two bounds would be 25 and 53.
    CHECK(requests >= 1s / kShortestAskGap / 2);
    // Each request got one answer, and each of those answers was shown, none twice.
    CHECK(answersTaken == requests);
    // What stays on display comes from the answer to the last request, not from an earlier one.
    CHECK(lastText == "Band - Song " + std::to_string(requests));
}

TEST_CASE("a notification soon after a request waits for the shortest gap, then asks")
{
    KodiSession session(kKodi);
    session.start(t0);
    // The answer is in after 2 ms, so it is the gap, not an outstanding request, that holds the
    // next question back.
    session.received(kSong, t0 + 2ms);
    const KodiSessionStep early = session.received(kOnPlay, t0 + 5ms);
    CHECK(early.send == "");
    REQUIRE(session.wakeAt());
    // The gap counts from the last request at t0, neither from its answer nor from the
    // notification.
    CHECK(*session.wakeAt() == t0 + kShortestAskGap);
    // Waking too early is harmless: nothing is sent and the question stays due.
    CHECK(session.wake(t0 + kShortestAskGap - 1ms).send == "");
    CHECK(session.wake(t0 + kShortestAskGap).send == batch());
}

TEST_CASE("unrelated answers are passed over and the request stays out")
{
    // These ids are not the batch's, and the error among them must not be reported as a problem.
    // That differs from an error whose id is null, which counts as the answer to the request that
    // is out.
    const std::string unrelated[] = {
        R"({"id":7,"jsonrpc":"2.0","result":"pong"})",
        R"({"error":{"code":-32601,"message":"Method not found."},"id":9,"jsonrpc":"2.0"})",
        R"({"id":"abc","jsonrpc":"2.0","result":"OK"})",
    };
    KodiSession session(kKodi);
    session.start(t0);
    for (const std::string &value : unrelated) {
        CAPTURE(value);
        const KodiSessionStep step = session.received(value, t0 + 1ms);
        CHECK_FALSE(step.nowPlaying);
        CHECK(step.send == "");
        // The deadline stays where the request put it. If other traffic moved it, a Kodi that
        // keeps talking but never answers would not be given up.
        CHECK(session.wakeAt() == t0 + kAnswerWait);
    }
    // An answer at last clears the request, even after values that looked much like one.
    const KodiSessionStep answered = session.received(kSong, t0 + 2ms);
    REQUIRE(answered.nowPlaying);
    CHECK(answered.nowPlaying->text == "Band 1 - Song 1");

    // Once answered, an array is an answer to nothing asked.
    CHECK_FALSE(session.received(kNothing, t0 + 3ms).nowPlaying);
}

TEST_CASE("Kodi quitting: nothing plays at once, and nothing more is asked or shown")
{
    const struct
    {
        const char *name;
        // With a request out the quit has to cancel the wait for its answer as well, or the
        // session would later report a Kodi that did not answer.
        bool requestOut;
    } rows[] = {{"while idle", false}, {"with a request out", true}};
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            Clock::time_point now = t0;
            KodiSession session = answeredSession(now);
            if (row.requestOut)
                REQUIRE(session.received(kOnPlay, now).send == batch());
            // The stop alone would make the session ask. The quit behind it in the same read has
            // to withdraw that question, since a step is handed back only after the whole read was
            // taken.
            const KodiSessionStep step = session.received(
                notification("Player.OnStop", R"({"end":false,"item":{"type":"unknown"}})") +
                    kOnQuit,
                now + 1ms);
            REQUIRE(step.nowPlaying);
            // A default NowPlaying is the stopped state, so neither text nor progress of the song
            // may be left over.
            CHECK(*step.nowPlaying == NowPlaying{});
            CHECK(step.send == "");
            // Quitting is an orderly end and is told apart from a broken or silent connection.
            CHECK_FALSE(step.fault);
            CHECK_FALSE(session.wakeAt());
            // Answers computed before the quit, and anything after it, change nothing.
            const KodiSessionStep after = session.received(kSong + kOnPlay, now + 2ms);
            CHECK_FALSE(after.nowPlaying);
            CHECK(after.send == "");
            CHECK_FALSE(session.wakeAt());
        }
    }
}

TEST_CASE("a Kodi that does not answer is given up after the wait")
{
    KodiSession session(kKodi);
    session.start(t0);
    // One millisecond before the deadline nothing may happen yet; the check at the deadline itself
    // follows below.
    CHECK_FALSE(session.wake(t0 + kAnswerWait - 1ms).fault);
    // Notifications are no answer: they do not put the end off.
    session.received(kOnPlay, t0 + 4s);
    CHECK(session.wakeAt() == t0 + kAnswerWait);
    const KodiSessionStep step = session.wake(t0 + kAnswerWait);
    // The text spells out 5 s, so a different kAnswerWait needs a different text here.
    CHECK(step.fault == "Kodi at 127.0.0.1:9090 did not answer within 5 s");
    // With the session given up nothing is scheduled, and an answer that comes a second too late
    // is not shown any more.
    CHECK_FALSE(session.wakeAt());
    CHECK_FALSE(session.received(kSong, t0 + 6s).nowPlaying);
}

TEST_CASE("a change is asked about once more a moment later, since Kodi's first answer may still "
          "show what was")
{
    const std::string onPause = notification("Player.OnPause", kItemData);
    const std::string onStop =
        notification("Player.OnStop", R"({"end":false,"item":{"type":"unknown"}})");

    SUBCASE("a stop whose first answer still shows the song playing")
    {
        // Kodi 20.1, stopped while it played: both notifications in one read, and the answer
        // asked at once still names the song as playing. Kodi tells nothing more.
        Clock::time_point now = t0;
        KodiSession session = answeredSession(now);
        // Two changes in one read cost one request.
        REQUIRE(session.received(onPause + onStop, now).send == batch());
        const KodiSessionStep stale = session.received(kSong, now + 3ms);
        REQUIRE(stale.nowPlaying);
        CHECK(stale.nowPlaying->text == "Band 1 - Song 1");
        // The delay counts from the notification, not from the answer 3 ms later.
        CHECK(session.wakeAt() == now + kConfirmDelay);
        CHECK(session.wake(now + kConfirmDelay - 1ms).send == "");
        CHECK(session.wake(now + kConfirmDelay).send == batch());
        // The second answer corrects the first. Without the confirming question the stopped song
        // would stay on display, as no further notification comes.
        const KodiSessionStep settled = session.received(kNothing, now + kConfirmDelay + 3ms);
        REQUIRE(settled.nowPlaying);
        CHECK(settled.nowPlaying->text == "Quillcast");
        CHECK_FALSE(session.wakeAt());
    }
    SUBCASE("each change puts the second question off until a moment after it")
    {
        Clock::time_point now = t0;
        KodiSession session = answeredSession(now);
        const Clock::time_point first = now;
        REQUIRE(session.received(kOnPlay, first).send == batch());
        session.received(kSong, first + 3ms);
        // 300 ms after the first change its confirming question is still due, so this second
        // change has one to put off.
        const Clock::time_point second = first + 300ms;
        REQUIRE(session.received(onPause, second).send == batch());
        session.received(kSong, second + 3ms);
        CHECK(session.wakeAt() == second + kConfirmDelay);
        // At the moment that belonged to the first change nothing is sent. There is one confirming
        // question, and it moves along with the latest change.
        CHECK(session.wake(first + kConfirmDelay).send == "");
        CHECK(session.wake(second + kConfirmDelay).send == batch());
    }
    SUBCASE("not after the question on connecting, nor after what does not count")
    {
        Clock::time_point now = t0;
        KodiSession session = answeredSession(now);
        // answeredSession has already had its question on connecting answered, so an empty wakeAt
        // here speaks for that question as well as for kOnAdd.
        CHECK(session.received(kOnAdd, now).send == "");
        CHECK_FALSE(session.wakeAt());
    }
}

TEST_CASE("a seek whose first answer still tells the position before it is set right a moment "
          "later")
{
    const std::string onSeek = notification("Player.OnSeek", kItemData);

    Clock::time_point now = t0;
    KodiSession session = answeredSession(now);
    REQUIRE(session.received(onSeek, now).send == batch());
    // The time of a position is read from the real clock and not from the now handed in, so the
    // test cannot know it exactly and brackets it between two readings.
    const auto before = Progress::Clock::now();
    const KodiSessionStep stale = session.received(songAt(5345), now + 3ms);
    const auto after = Progress::Clock::now();
    REQUIRE(stale.nowPlaying);
    REQUIRE(stale.nowPlaying->progress);
    // 5345 went out as 5 seconds and 345 milliseconds, so the fields were put together again
    // without loss.
    CHECK(stale.nowPlaying->progress->position == 5345ms);
    // The position is Kodi's as of the moment its answer was read.
    CHECK(stale.nowPlaying->progress->at >= before);
    CHECK(stale.nowPlaying->progress->at <= after);

    CHECK(session.wakeAt() == now + kConfirmDelay);
    CHECK(session.wake(now + kConfirmDelay).send == batch());
    // 1799955 ms is 29:59.955, far from the 5.345 s told before, as after a seek of almost half an
    // hour.
    const KodiSessionStep settled = session.received(songAt(1799955), now + kConfirmDelay + 3ms);
    REQUIRE(settled.nowPlaying);
    REQUIRE(settled.nowPlaying->progress);
    CHECK(settled.nowPlaying->progress->position == 1799955ms);
    // Not the course the stale answer set: what plays changed, and is shown again.
    CHECK(*settled.nowPlaying != *stale.nowPlaying);
    // Both answers name the same song in the same state, so the difference checked above can come
    // from the progress alone.
    CHECK(settled.nowPlaying->text == "Band 1 - Song 1");
    CHECK_FALSE(session.wakeAt());
}

TEST_CASE("a song that Kodi tells within its first second, whose time may not move yet or stand "
          "still again, is asked about again until it is past that second, for a while")
{
    SUBCASE("until it is past its first second")
    {
        Clock::time_point now = t0;
        KodiSession session = answeredSession(now);
        REQUIRE(session.received(kOnPlay, now).send == batch());
        // answered is when Kodi's next answer comes in, and asked is when the session should put
        // its next question.
        Clock::time_point answered = now + 3ms;
        // The change's own confirming question first, then one after each answer that tells
        // Kodi's time standing at the start, then moving, then standing still a moment.
        Clock::time_point asked = now + kConfirmDelay;
        // Every value is below 1000 ms. The first answer adds no question, as the one confirming
        // the change is due already; the later ones each bring another, counted from the answer.
        // The repeated 0 and 19 stand for a time that does not move between two questions.
        for (const int told : {0, 0, 19, 19, 650}) {
            CAPTURE(told);
            session.received(songAt(told), answered);
            CHECK(session.wakeAt() == asked);
            REQUIRE(session.wake(asked).send == batch());
            answered = asked + 3ms;
            asked = answered + kConfirmDelay;
        }
        // 1150 ms is past the first second, so the time is taken to be running and the questions
        // end.
        const KodiSessionStep steady = session.received(songAt(1150), answered);
        REQUIRE(steady.nowPlaying);
        REQUIRE(steady.nowPlaying->progress);
        CHECK(steady.nowPlaying->progress->position == 1150ms);
        CHECK_FALSE(session.wakeAt());
    }
    SUBCASE("not past the while, should it never move")
    {
        Clock::time_point now = t0;
        KodiSession session = answeredSession(now);
        // The watch is limited from the change on. Were each answer to start it afresh, a song
        // stuck at 0 would be asked about for ever.
        const Clock::time_point changed = now;
        REQUIRE(session.received(kOnPlay, now).send == batch());
        session.received(songAt(0), now + 3ms);
        // Starts at 1 for the question sent on kOnPlay. Were the delay 500 ms and the watch 5 s,
        // wakes would come at 500 ms, 1003 ms and so on, with answers at multiples of 503 ms. Nine
        // of those fall within the watch and each brings another question, after the one that
        // confirms the change: 1 + 9 + 1 = 11.
        int asks = 1;
        while (const auto wakeAt = session.wakeAt()) {
            // Fails the test instead of looping without end. A longer watch or a shorter delay may
            // need a higher cap.
            REQUIRE(asks <= 20);
            REQUIRE(session.wake(*wakeAt).send == batch());
            ++asks;
            session.received(songAt(0), *wakeAt + 3ms);
        }
        // One a confirming question apart, until the while is over.
        CHECK(asks == 1 + kStartWatch / (kConfirmDelay + 3ms) + 1);
        CHECK(session.wake(changed + kStartWatch + 1h).send == "");
    }
}

TEST_CASE("while nothing happens, nothing is asked")
{
    Clock::time_point now = t0;
    KodiSession session = answeredSession(now);
    CHECK_FALSE(session.wakeAt());
    // A wake with nothing due sends nothing, however much time has passed.
    CHECK(session.wake(now + 1h).send == "");
}

TEST_CASE("a stream from the internet is asked again while it plays, since Kodi does not say "
          "when its song changes")
{
    const struct
    {
        const char *name;
        std::string answer;
        // Only the combination of stream and playing asks again: a paused stream stays on its
        // song, and for a file Kodi's notifications are enough.
        bool asksAgain;
    } rows[] = {
        {"a playing stream", answer("Nina Simone", "Sinnerman", true), true},
        {"a paused stream", answer("Nina Simone", "Sinnerman", true, true), false},
        {"a file", answer("Nina Simone", "Sinnerman"), false},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            KodiSession session(kKodi);
            session.start(t0);
            // Later than the request on purpose: it shows that the interval counts from the answer
            // and not from the question at t0.
            const Clock::time_point answered = t0 + 30ms;
            REQUIRE(session.received(row.answer, answered).nowPlaying);
            if (!row.asksAgain) {
                CHECK_FALSE(session.wakeAt());
                // Leaves the subcase for the next row, which doctest does not enter in this run.
                continue;
            }
            const Clock::time_point again = answered + kStreamAskInterval;
            CHECK(session.wakeAt() == again);
            CHECK(session.wake(again - 1ms).send == "");
            CHECK(session.wake(again).send == batch());
            // The station's next song.
            const KodiSessionStep next =
                session.received(answer("Sigur Ros", "Hoppipolla", true), again + 20ms);
            REQUIRE(next.nowPlaying);
            CHECK(next.nowPlaying->text == "Sigur Ros - Hoppipolla");
            // The new answer starts the interval again, so the questions follow one another for as
            // long as a stream plays.
            CHECK(session.wakeAt() == again + 20ms + kStreamAskInterval);
            // Stopped: asked at once and a moment later, then no more.
            REQUIRE(session.received(kOnPlay, again + 1s).send == batch());
            // What stopped is told by the answer, not by the notification. kOnPlay merely makes
            // the session ask, and the empty answer ends the repeated questions, leaving the
            // confirming one.
            session.received(kNothing, again + 1s + 5ms);
            const Clock::time_point confirm = again + 1s + kConfirmDelay;
            CHECK(session.wakeAt() == confirm);
            CHECK(session.wake(confirm).send == batch());
            session.received(kNothing, confirm + 5ms);
            CHECK_FALSE(session.wakeAt());
        }
    }
}

TEST_CASE("what breaks the stream closes the connection, with the values before it taken")
{
    // Offsets count from 0. In the UTF-8 row the bracket and the quote are bytes 0 and 1, so 0xc0
    // is byte 2. Of the 65 brackets the last is byte 64, the first beyond 64 levels. 2 << 20 is
    // 2097152 bytes, twice the limit of 1048576.
    const struct
    {
        const char *name;
        std::string read;
        std::string fault;
        // True where the whole answer stood before the break: it was good when read, so the song
        // is shown in the same step that tells the fault.
        bool showsSong;
    } rows[] = {
        {"garbage", "xyz",
         "Kodi at 127.0.0.1:9090 sent bytes that are not JSON: 'x' at byte 0, where an object or "
         "an array must start",
         false},
        {"the answer, then garbage", kSong + "\x01",
         "Kodi at 127.0.0.1:9090 sent bytes that are not JSON: 0x01 at byte " +
             std::to_string(kSong.size()) + ", where an object or an array must start",
         true},
        {"a value of 2 MiB",
         R"({"jsonrpc":"2.0","method":"Player.OnPlay","params":")" + std::string(2 << 20, 'x') +
             R"("})",
         "Kodi at 127.0.0.1:9090 sent a value longer than 1048576 bytes", false},
        {"invalid UTF-8", "[\"\xc0\xaf\"]",
         "Kodi at 127.0.0.1:9090 sent bytes that are not JSON: 0xc0 at byte 2", false},
        {"an answer with a number beyond a double",
         R"([{"id":1,"jsonrpc":"2.0","result":{"MusicPlayer.Title":-0.5e622}}])",
         "Kodi at 127.0.0.1:9090 sent a number beyond the range of a double, in the value at "
         "byte 0",
         false},
        {"a notification of a change with a number beyond a double, after the answer",
         kSong + notification("Player.OnPlay", R"({"item":{"id":1e400}})"),
         "Kodi at 127.0.0.1:9090 sent a number beyond the range of a double, in the value at "
         "byte " +
             std::to_string(kSong.size()),
         true},
        {"nesting beyond the limit", std::string(65, '['),
         "Kodi at 127.0.0.1:9090 sent values nested deeper than 64 levels, at byte 64", false},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            KodiSession session(kKodi);
            session.start(t0);
            // The notification behind the bad bytes would normally call for a question. That none
            // is sent shows that reading stops at the break, even if sound JSON follows.
            const KodiSessionStep step = session.received(row.read + kOnPlay, t0 + 1ms);
            CHECK(step.fault == row.fault);
            CHECK(step.send == "");
            CHECK(step.nowPlaying.has_value() == row.showsSong);
            CHECK_FALSE(session.wakeAt());
            const KodiSessionStep after = session.received(kOnPlay + kSong, t0 + 2ms);
            // The fault is told once. Bytes still arriving before the connection is closed neither
            // repeat it nor show or ask anything.
            CHECK_FALSE(after.fault);
            CHECK_FALSE(after.nowPlaying);
            CHECK(after.send == "");
        }
    }
}

namespace {

// The answer to the batch with the video player playing, and the music player not.
std::string videoAt(long long seconds)
{
    // The counterpart of songAt: here entry 3 is the error and entry 4 has the time. seconds goes
    // in undivided, so it should stay from 0 to 59.
    std::string body = kSong;
    body.pop_back();
    return body + R"(,{"error":{"code":-32100,"message":"Failed to execute method."},"id":3,)" +
           R"("jsonrpc":"2.0"},{"id":4,"jsonrpc":"2.0","result":{"speed":1,"time":{"hours":0,)" +
           R"("milliseconds":0,"minutes":0,"seconds":)" + std::to_string(seconds) +
           R"(},"totaltime":{"hours":1,"milliseconds":0,"minutes":0,"seconds":0}}}])";
}

// Carries id 5, the number that the tests give to the command they send. A refusal names its
// command by nothing but this id.
const std::string kRefusal =
    R"({"error":{"code":-32100,"message":"Failed to execute method."},"id":5,"jsonrpc":"2.0"})";

// A session whose last answer told this playing.
KodiSession sessionShowing(const std::string &answer, Clock::time_point now)
{
    // Takes now by value, so the caller's clock stays put. The callers go on at t0 + 1s or later,
    // well after the answer at t0 + 1ms.
    KodiSession session(kKodi);
    REQUIRE(session.start(now).send == batch());
    REQUIRE(session.received(answer, now + 1ms).nowPlaying);
    return session;
}

} // namespace

TEST_CASE("a command goes to the player that Kodi's last answer told playing")
{
    const struct
    {
        const char *name;
        std::string answer;
        // Kodi's number for the player: 0 where entry 3 of the batch had a result, 1 where entry 4
        // had one. A command sent to the other player would act on nothing.
        int player;
    } rows[] = {{"music", songAt(10'000), 0}, {"video", videoAt(10), 1}};
    for (const auto &row : rows) {
        CAPTURE(row.name);
        KodiSession session = sessionShowing(row.answer, t0);
        const KodiSessionStep step = session.command(5, {Control::Next}, t0 + 1s);
        CHECK(step.send == kodiCommandRequest({Control::Next}, row.player, 5));
        // Sending is not success: the result is told later, when Kodi answers or the wait is over.
        CHECK(step.answered.empty());
        CHECK_FALSE(step.nowPlaying);
    }
}

TEST_CASE("a command's answer is told by its id, taken or refused")
{
    const struct
    {
        const char *name;
        std::string answer;
        // Empty means that Kodi took the command; otherwise it is the whole text to be told.
        std::string failure;
    } rows[] = {
        {"taken", R"({"id":5,"jsonrpc":"2.0","result":"OK"})", ""},
        {"refused", kRefusal,
         "Kodi at 127.0.0.1:9090 refused Player.GoTo: JSON-RPC error -32100: Failed to execute "
         "method."},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        KodiSession session = sessionShowing(songAt(10'000), t0);
        REQUIRE(session.command(5, {Control::Next}, t0 + 1s).send != "");
        // A command has its own deadline, counted from when it was sent. The batch was answered
        // long before.
        CHECK(session.wakeAt() == t0 + 1s + kAnswerWait);
        // An answer to another command, or with an id that only resembles this one's, is no
        // answer to this one.
        for (const char *id : {"6", "-5", "5.0", "\"5\"", "4294967301", "null"}) {
            // 4294967301 is 2^32 + 5, which would turn into 5 if the id were cut to 32 bits. "5"
            // in quotes is a string and 5.0 is written differently, so neither is the id that was
            // sent.
            CAPTURE(id);
            CHECK(
                session
                    .received(R"({"id":)" + std::string(id) + R"(,"jsonrpc":"2.0","result":"OK"})",
                              t0 + 2s)
                    .answered.empty());
        }
        const KodiSessionStep step = session.received(row.answer + kOnPlay, t0 + 2s);
        CHECK(step.answered == std::vector<CommandResult>{{5, row.failure}});
        // What the command changed is asked about as Kodi tells it.
        CHECK(step.send == batch());
        // Answered once, it is told no more.
        CHECK(session.received(row.answer, t0 + 3s).answered.empty());
    }
}

TEST_CASE("a command's answer and the batch's are told apart, in whichever order they come")
{
    // The result is an object here and "OK" elsewhere. Having a result is what counts as taken,
    // whatever it holds.
    const std::string taken = R"({"id":5,"jsonrpc":"2.0","result":{"speed":0}})";
    const struct
    {
        const char *name;
        std::string bytes;
    } rows[] = {{"the command's first", taken + kSong}, {"the batch's first", kSong + taken}};
    for (const auto &row : rows) {
        CAPTURE(row.name);
        KodiSession session = sessionShowing(songAt(10'000), t0);
        REQUIRE(session.received(kOnPlay, t0 + 1s).send == batch());
        // A command goes out at once although the batch is still unanswered. The limit of one
        // request at a time holds for the session's own questions, not for commands.
        REQUIRE(session.command(5, {Control::Pause}, t0 + 1s).send != "");
        // Both answers come in one read and are told in one step. The batch's is an array and the
        // command's a lone object with the command's id.
        const KodiSessionStep step = session.received(row.bytes, t0 + 1s + 1ms);
        CHECK(step.answered == std::vector<CommandResult>{{5, ""}});
        REQUIRE(step.nowPlaying);
        CHECK(step.nowPlaying->text == "Band 1 - Song 1");
    }
}

TEST_CASE("while no player plays, a command for one fails at once and nothing is sent")
{
    // kNothing has no entry for either player, so the session knows of none to name in a command.
    KodiSession session = sessionShowing(kNothing, t0);
    const KodiSessionStep step = session.command(5, {Control::PlayPause}, t0 + 1s);
    // The failure is in the step returned by command itself, so the caller must look at answered
    // there too, and not only after a read or a wake.
    CHECK(step.send == "");
    CHECK(step.answered ==
          std::vector<CommandResult>{
              {5, "Kodi at 127.0.0.1:9090 plays nothing, so Player.PlayPause has nothing to act "
                  "on"}});
    // The volume needs no player.
    CHECK(session.command(6, {Control::SetVolume, {}, 40}, t0 + 1s).send ==
          kodiCommandRequest({Control::SetVolume, {}, 40}, std::nullopt, 6));
}

TEST_CASE("a command that Kodi does not answer fails after the wait, and the link stays")
{
    KodiSession session = sessionShowing(songAt(10'000), t0);
    REQUIRE(session.command(5, {Control::Stop}, t0 + 1s).send != "");
    // The command is still out at this point, so it must not be told as failed yet.
    CHECK(session.wake(t0 + 1s + kAnswerWait - 1ms).answered.empty());
    const KodiSessionStep step = session.wake(t0 + 1s + kAnswerWait);
    CHECK(step.answered ==
          std::vector<CommandResult>{{5, "Kodi at 127.0.0.1:9090 did not answer Player.Stop "
                                         "within 5 s"}});
    // Silence on a command costs that command alone, whereas silence on the batch ends the
    // connection.
    CHECK_FALSE(step.fault);
    CHECK_FALSE(session.wakeAt());
    // A late answer is no news.
    CHECK(session.received(R"({"id":5,"jsonrpc":"2.0","result":"OK"})", t0 + 7s).answered.empty());
}

TEST_CASE("the commands still out fail as Kodi quits or breaks the stream")
{
    const struct
    {
        const char *name;
        std::string bytes;
        std::string why; // what comes before "before it answered Player.GoTo"
    } rows[] = {
        {"Kodi quits", kOnQuit, "Kodi at 127.0.0.1:9090 quit"},
        {"bytes that are not JSON", "}", "Kodi at 127.0.0.1:9090 sent a stray '}' at byte 646"},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        KodiSession session = sessionShowing(songAt(10'000), t0);
        REQUIRE(session.command(5, {Control::Next}, t0 + 1s).send != "");
        const KodiSessionStep step = session.received(row.bytes, t0 + 2s);
        // The reason for the end becomes the start of the failure text, so whoever gave the
        // command learns why no answer will come.
        CHECK(step.answered ==
              std::vector<CommandResult>{{5, row.why + " before it answered Player.GoTo"}});
        // Nothing is left to fail again.
        CHECK(session.abandonCommands("gone").empty());
        // After the end a new command is refused on the spot with a text of its own, rather than
        // waiting for an answer that cannot come.
        CHECK(session.command(6, {Control::Next}, t0 + 3s).answered ==
              std::vector<CommandResult>{
                  {6, "Kodi at 127.0.0.1:9090 is no longer followed on its TCP interface"}});
    }
}

namespace {

// The two ids differ, so a mix-up of release and release group would fail the checks.
constexpr const char *kRelease = "1e0eee38-a9f6-49bf-84d0-45d0647799af";
constexpr const char *kGroup = "a6a4f0e2-8b44-3d8e-a7a1-6f3fbe9c8d21";

// The song of kSong as Player.GetItem tells it: from its own tags, or from Kodi's library, which
// names its album and leaves the ids empty.
std::string songWithItem(long long album, std::string_view release = "",
                         std::string_view group = "")
{
    // Appends entry 5 alone and leaves out the players' entries 3 and 4, so the song has a text
    // but no position. An album of -1 stands for a song outside the library, for which no album is
    // asked.
    std::string body = kSong;
    body.pop_back();
    return body + R"(,{"id":5,"jsonrpc":"2.0","result":{"item":{"albumid":)" +
           std::to_string(album) + R"(,"id":7,"label":"Song 1","musicbrainzalbumid":")" +
           std::string(release) + R"(","musicbrainzreleasegroupid":")" + std::string(group) +
           R"(","type":"song"}}}])";
}

std::string albumAnswer(std::string_view release, std::string_view group)
{
    // Also an array, like the batch's answer, but with the single id 6. The album is fixed at 3,
    // so this answers the question raised by songWithItem(3).
    return R"([{"id":6,"jsonrpc":"2.0","result":{"albumdetails":{"albumid":3,"label":"Album",)"
           R"("musicbrainzalbumid":")" +
           std::string(release) + R"(","musicbrainzreleasegroupid":")" + std::string(group) +
           R"("}}}])";
}

// Spelled out in full and compared as text, so the order of the keys and the absence of spaces
// matter too.
const std::string kAlbum3Request =
    R"([{"jsonrpc":"2.0","id":6,"method":"AudioLibrary.GetAlbumDetails","params":{"albumid":3,)"
    R"("properties":["musicbrainzalbumid","musicbrainzreleasegroupid"]}}])";

} // namespace

TEST_CASE("a song played by its path brings its MusicBrainz ids in the batch's answer")
{
    KodiSession session(kKodi);
    session.start(t0);
    const KodiSessionStep step = session.received(songWithItem(-1, kRelease, kGroup), t0 + 5ms);
    REQUIRE(step.nowPlaying);
    // The ids came with the song and the album is -1, so there is nothing left to look up.
    CHECK(step.send.empty());
    CHECK(step.nowPlaying->musicBrainz.release == kRelease);
    CHECK(step.nowPlaying->musicBrainz.releaseGroup == kGroup);
}

TEST_CASE("a song of Kodi's library: held back while its album is asked, once per album")
{
    Clock::time_point now = t0;
    KodiSession session(kKodi);
    session.start(now);
    now += 5ms;
    KodiSessionStep step = session.received(songWithItem(3), now);
    // Showing the song now would mean showing it twice, first without its ids and then with them.
    CHECK_FALSE(step.nowPlaying);
    CHECK(step.send == kAlbum3Request);
    // The wait starts anew with the album's request, at t0 + 5ms, since that is now the one to be
    // answered.
    CHECK(session.wakeAt() == now + kAnswerWait);
    // A notification meanwhile asks nothing more until the album's answer is in.
    now += 5ms;
    // The album's request counts as the one that may be out, so the batch has to queue behind it.
    CHECK(session.received(kOnPlay, now).send.empty());

    now += 15ms;
    step = session.received(albumAnswer(kRelease, kGroup), now);
    REQUIRE(step.nowPlaying);
    CHECK(step.nowPlaying->text == "Band 1 - Song 1");
    CHECK(step.nowPlaying->musicBrainz.release == kRelease);
    CHECK(step.nowPlaying->musicBrainz.releaseGroup == kGroup);
    // Then the question that the notification made due, the shortest gap after the last.
    CHECK(step.send == batch());
    // now is t0 + 25 ms here. With a gap longer than that the batch could not have been due yet,
    // and the check above would be wrong.
    CHECK(now - t0 >= kShortestAskGap);

    // The same album again: its ids come without asking.
    now += 5ms;
    step = session.received(songWithItem(3), now);
    REQUIRE(step.nowPlaying);
    CHECK(step.send.empty());
    // The ids were remembered from the first answer, since songWithItem(3) leaves them empty.
    CHECK(step.nowPlaying->musicBrainz.release == kRelease);
}

TEST_CASE("an album that Kodi tells nothing of: the song goes on without ids, and the album is "
          "not asked again")
{
    // Four ways to learn nothing: an error for id 6, an error without an id, an album id that is a
    // number instead of a string, and a null result.
    const std::string answers[] = {
        R"([{"error":{"code":-32602,"message":"Invalid params."},"id":6,"jsonrpc":"2.0"}])",
        R"({"error":{"code":-32700,"message":"Parse error."},"id":null,"jsonrpc":"2.0"})",
        R"([{"id":6,"jsonrpc":"2.0","result":{"albumdetails":{"musicbrainzalbumid":7}}}])",
        R"([{"id":6,"jsonrpc":"2.0","result":null}])",
    };
    for (const std::string &answer : answers) {
        CAPTURE(answer);
        Clock::time_point now = t0;
        KodiSession session(kKodi);
        session.start(now);
        REQUIRE(session.received(songWithItem(3), now += 5ms).send == kAlbum3Request);
        const KodiSessionStep step = session.received(answer, now += 5ms);
        REQUIRE(step.nowPlaying);
        CHECK(step.nowPlaying->text == "Band 1 - Song 1");
        // Missing ids are no problem worth telling, although the same null-id error in answer to
        // the batch is one.
        CHECK(step.problem.empty());
        CHECK(step.nowPlaying->musicBrainz.release.empty());
        CHECK_FALSE(step.fault);
        session.received(kOnPlay, now += 1s);
        // The notification a second later brought a new batch, and this is its answer. That no
        // album request follows shows that the failure is remembered, so a library without ids
        // does not cost a request at every change.
        CHECK(session.received(songWithItem(3), now += 5ms).send.empty());
    }
}

TEST_CASE("Kodi silent about the album: the connection ends as for any answer not given")
{
    KodiSession session(kKodi);
    session.start(t0);
    REQUIRE(session.received(songWithItem(3), t0 + 5ms).send == kAlbum3Request);
    // The wait is measured from the album's request at t0 + 5ms, not from the batch at t0.
    const KodiSessionStep step = session.wake(t0 + 5ms + kAnswerWait);
    REQUIRE(step.fault);
    CHECK(*step.fault == "Kodi at 127.0.0.1:9090 did not answer within 5 s");
}
