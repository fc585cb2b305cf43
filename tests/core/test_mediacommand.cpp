// The commands of the desktop's media controls as XBMC and Kodi are asked them: the bytes of
// each request, and what each answer tells.

#include "printing.h"

#include "core/mediacommand.h"

#include <nlohmann/json.hpp>

#include <doctest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// These names go into the calls as the media center's name and return at the head of each message,
// so the expected texts repeat them letter for letter.
const std::string kKodi = "Kodi at 127.0.0.1:9090";
const std::string kXbmc = "XBMC at localhost:8080";

// A player that stands 60 s into an item of 300 s, the base of the seek sums in the tests. The
// rate is 1 only while it plays and 0 otherwise, so a paused one keeps its position at any later
// moment. Passing std::nullopt as the length makes an item that tells none.
NowPlaying playing(Playback playback, std::optional<std::chrono::milliseconds> length = 300s)
{
    NowPlaying shown;
    shown.text = "Band - Song";
    shown.title = "Song";
    shown.playback = playback;
    // The members are filled by position: where it is, the length, the rate and the moment this
    // was told. The empty braces leave that moment at the clock's epoch, which the seekBy test
    // relies on for its own `now`.
    shown.progress = Progress{60s, length, playback == Playback::Playing ? 1.0 : 0.0, {}};
    return shown;
}

} // namespace

// Whole strings are compared, so the order of the keys counts as much as their values: the
// expected requests hold them alphabetically at every level. A SeekTo is split into the parts of a
// time: 3,723,456 ms is 1 h (3,600,000), 2 min (120,000), 3 s (3,000) and 456 ms.
TEST_CASE("each command is one JSON-RPC request of Kodi's, to the player that plays")
{
    const struct
    {
        const char *name;
        PlayerCommand command;
        std::string request;
    } rows[] = {
        {"play/pause toggles",
         {Control::PlayPause},
         R"({"id":7,"jsonrpc":"2.0","method":"Player.PlayPause","params":{"play":"toggle","playerid":1}})"},
        {"play plays, whatever it did",
         {Control::Play},
         R"({"id":7,"jsonrpc":"2.0","method":"Player.PlayPause","params":{"play":true,"playerid":1}})"},
        {"pause pauses, whatever it did",
         {Control::Pause},
         R"({"id":7,"jsonrpc":"2.0","method":"Player.PlayPause","params":{"play":false,"playerid":1}})"},
        {"stop stops",
         {Control::Stop},
         R"({"id":7,"jsonrpc":"2.0","method":"Player.Stop","params":{"playerid":1}})"},
        {"next goes to the next item",
         {Control::Next},
         R"({"id":7,"jsonrpc":"2.0","method":"Player.GoTo","params":{"playerid":1,"to":"next"}})"},
        {"previous goes to the one before",
         {Control::Previous},
         R"({"id":7,"jsonrpc":"2.0","method":"Player.GoTo","params":{"playerid":1,"to":"previous"}})"},
        {"a seek goes to a time, to the millisecond",
         {Control::SeekTo, 3'723'456ms},
         R"({"id":7,"jsonrpc":"2.0","method":"Player.Seek","params":{"playerid":1,"value":{"time":)"
         R"({"hours":1,"milliseconds":456,"minutes":2,"seconds":3}}}})"},
        {"a seek to the start",
         {Control::SeekTo, 0ms},
         R"({"id":7,"jsonrpc":"2.0","method":"Player.Seek","params":{"playerid":1,"value":{"time":)"
         R"({"hours":0,"milliseconds":0,"minutes":0,"seconds":0}}}})"},
        {"the volume is the application's, in percent",
         {Control::SetVolume, {}, 50},
         R"({"id":7,"jsonrpc":"2.0","method":"Application.SetVolume","params":{"volume":50}})"},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        // The 1 is the player's id and the 7 the request's own id. SetVolume is handed the player
        // as well, but its request leaves `playerid` out.
        CHECK(kodiCommandRequest(row.command, 1, 7) == row.request);
    }
}

// Every method that begins with "Player." needs a playerid, so without one no request can be made.
// Application.SetVolume needs none and must still go out.
TEST_CASE("while no player plays, only the volume has somewhere to go")
{
    // The controls are listed by hand, so a new one that acts on a player has to be added here to
    // be covered.
    for (const Control control : {Control::PlayPause, Control::Play, Control::Pause, Control::Stop,
                                  Control::Next, Control::Previous, Control::SeekTo}) {
        CAPTURE(kodiMethodOf(control));
        CHECK_FALSE(kodiCommandRequest({control}, std::nullopt, 1));
    }
    CHECK(kodiCommandRequest({Control::SetVolume, {}, 20}, std::nullopt, 1));
    CHECK(kodiPlaysNothing(kKodi, Control::Next) ==
          "Kodi at 127.0.0.1:9090 plays nothing, so Player.GoTo has nothing to act on");
}

// An error counts as a refusal when it is an object with a code and a message. `"error":null`
// falls in with answers that have neither a result nor an error, and so does an array, even one
// whose element holds a result. The line break in "Invalid\nparams" comes out as "?", which keeps
// the message on one line.
TEST_CASE("what Kodi's answer to a command tells")
{
    const struct
    {
        const char *name;
        std::string answer;
        std::string failure;
    } rows[] = {
        {"a result is taken, whatever it holds", R"({"id":7,"jsonrpc":"2.0","result":"OK"})", ""},
        {"a result of a player's speed", R"({"id":7,"jsonrpc":"2.0","result":{"speed":0}})", ""},
        {"an error says Kodi's code and message",
         R"({"error":{"code":-32100,"message":"Failed to execute method."},"id":7,"jsonrpc":"2.0"})",
         "Kodi at 127.0.0.1:9090 refused Player.GoTo: JSON-RPC error -32100: Failed to execute "
         "method."},
        {"an error's message is cut to one printable line",
         R"({"error":{"code":-32602,"message":"Invalid\nparams"},"id":7})",
         "Kodi at 127.0.0.1:9090 refused Player.GoTo: JSON-RPC error -32602: Invalid?params"},
        {"an error without its parts still refuses", R"({"error":null,"id":7})",
         "Kodi at 127.0.0.1:9090 answered Player.GoTo with JSON that is no answer to it"},
        {"neither a result nor an error", R"({"id":7,"jsonrpc":"2.0"})",
         "Kodi at 127.0.0.1:9090 answered Player.GoTo with JSON that is no answer to it"},
        {"an array", R"([{"id":7,"result":"OK"}])",
         "Kodi at 127.0.0.1:9090 answered Player.GoTo with JSON that is no answer to it"},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        // The answer is parsed before the call, so these rows cover only well-formed JSON: parse()
        // throws on anything else. Control::Next is what puts Player.GoTo into the expected
        // messages.
        CHECK(kodiCommandFailure(nlohmann::json::parse(row.answer), kKodi, Control::Next) ==
              row.failure);
    }
}

// XBMC's Pause is a toggle, so Play and Pause depend on what the player does now: sent for Pause
// while paused, it would start the item again. Seeks are turned into a share of the length: 75 s
// of 300 s is 25, 100 s is 33.33, and 400 s is held at 100.
TEST_CASE("each command is the one of XBMC's HTTP interface that does it")
{
    const struct
    {
        const char *name;
        PlayerCommand command;
        // What was last known of the player. Its playback decides Play and Pause, and its length
        // decides whether a seek can be put as a percentage.
        NowPlaying shown;
        // The command's text first, then, where the command cannot be given, the reason to tell.
        XbmcCommand asked;
    } rows[] = {
        {"play/pause toggles with XBMC's pause",
         {Control::PlayPause},
         playing(Playback::Playing),
         {"Pause"}},
        {"play while paused toggles back", {Control::Play}, playing(Playback::Paused), {"Pause"}},
        {"play while playing has nothing to do", {Control::Play}, playing(Playback::Playing), {""}},
        {"pause while playing pauses", {Control::Pause}, playing(Playback::Playing), {"Pause"}},
        {"pause while paused has nothing to do", {Control::Pause}, playing(Playback::Paused), {""}},
        {"pause while nothing plays has nothing to do", {Control::Pause}, NowPlaying{}, {""}},
        {"stop", {Control::Stop}, playing(Playback::Playing), {"Stop"}},
        {"next", {Control::Next}, playing(Playback::Playing), {"PlayNext"}},
        {"previous", {Control::Previous}, playing(Playback::Playing), {"PlayPrev"}},
        {"a seek is a percentage of the length",
         {Control::SeekTo, 75s},
         playing(Playback::Playing),
         {"SeekPercentage(25)"}},
        {"a percentage keeps two decimals",
         {Control::SeekTo, 100s},
         playing(Playback::Playing),
         {"SeekPercentage(33.33)"}},
        {"past the end is the end",
         {Control::SeekTo, 400s},
         playing(Playback::Playing),
         {"SeekPercentage(100)"}},
        {"no seek without a length",
         {Control::SeekTo, 75s},
         playing(Playback::Playing, std::nullopt),
         {"", "XBMC at localhost:8080 tells no length of what it plays, so it cannot seek in it"}},
        {"the volume in percent",
         {Control::SetVolume, {}, 35},
         playing(Playback::Playing),
         {"SetVolume(35)"}},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        CHECK(xbmcCommandOf(row.command, row.shown, kXbmc) == row.asked);
    }
    CHECK(xbmcCommandUrl("localhost", "8080", "SetVolume(35)") ==
          "localhost:8080/xbmcCmds/xbmcHttp?command=SetVolume(35)");
}

// The verdict is read from what follows the `<li>`, with or without the html lines around it.
// After "Error:" the rest of that line is the reason; a bare "Error" is still a refusal, told
// without one. A page with neither is a failure too, so a wrong address that answers with some
// page is not taken for success.
TEST_CASE("what XBMC's page in answer to a command tells")
{
    const struct
    {
        const char *name;
        std::string body;
        std::string failure;
    } rows[] = {
        {"OK is taken", "<html>\n<li>OK\n</html>\n", ""},
        {"OK without the page around it", "<li>OK", ""},
        {"an error says XBMC's reason", "<html>\n<li>Error:Nothing is playing\n</html>\n",
         "XBMC at localhost:8080 refused PlayNext: Nothing is playing"},
        {"an error without a reason", "<html>\n<li>Error\n</html>\n",
         "XBMC at localhost:8080 refused PlayNext"},
        {"a page of anything else", "<html>Not found</html>\n",
         "XBMC at localhost:8080 answered PlayNext without an OK"},
        {"an empty page", "", "XBMC at localhost:8080 answered PlayNext without an OK"},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        CHECK(xbmcCommandFailure(row.body, kXbmc, "PlayNext") == row.failure);
    }
}

TEST_CASE("a seek by an offset goes from where the player is")
{
    // The same epoch that playing() leaves as the moment of its progress, so no time has passed in
    // the rows of the table.
    const Progress::Clock::time_point now{};
    const NowPlaying paused = playing(Playback::Paused);
    // From 60 s, +10 s gives 70 s and -100 s gives -40 s, which is held at 0. The end itself can
    // still be reached: +240 s seeks to 300 s, while +241 s would be 301 s and becomes Next. Of
    // 1,500 µs the half millisecond is dropped, not rounded up, which gives 60,001 ms.
    const struct
    {
        const char *name;
        NowPlaying shown;
        std::chrono::microseconds offset;
        std::optional<PlayerCommand> command;
    } rows[] = {
        {"forward", paused, 10s, PlayerCommand{Control::SeekTo, 70s}},
        {"back", paused, -10s, PlayerCommand{Control::SeekTo, 50s}},
        {"to the microsecond's millisecond", paused, 1'500us,
         PlayerCommand{Control::SeekTo, 60'001ms}},
        {"back beyond the start is the start", paused, -100s, PlayerCommand{Control::SeekTo, 0s}},
        {"to the very end", paused, 240s, PlayerCommand{Control::SeekTo, 300s}},
        {"beyond the end is the next item", paused, 241s, PlayerCommand{Control::Next}},
        {"without a length, as far as asked", playing(Playback::Paused, std::nullopt), 1000s,
         PlayerCommand{Control::SeekTo, 1060s}},
        {"nowhere without a position", NowPlaying{}, 10s, std::nullopt},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        CHECK(seekBy(row.shown, row.offset, now) == row.command);
    }
    // A song that plays has moved on since it was told.
    CHECK(seekBy(playing(Playback::Playing), 10s, now + 5s) == PlayerCommand{Control::SeekTo, 75s});
}

// The share is rounded, not cut: 0.996 is 99.6 percent and becomes 100, 0.333 becomes 33. Values
// outside 0 to 1 are held at the nearest end.
TEST_CASE("MPRIS's volume becomes the media center's percent")
{
    const struct
    {
        double volume;
        int percent;
    } rows[] = {{0, 0}, {0.5, 50}, {0.333, 33}, {0.996, 100}, {1, 100}, {2.5, 100}, {-1, 0}};
    for (const auto &row : rows) {
        CAPTURE(row.volume);
        CHECK(volumePercent(row.volume) == row.percent);
    }
    // NaN compares false with every bound, so a plain clamp lets it through, and converting it to
    // int is undefined behaviour. It has to be caught before that and counts as silence.
    CHECK(volumePercent(std::nan("")) == 0);
}
