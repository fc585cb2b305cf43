/*
 * Checks the steps that turn the body of XBMC's page into what is playing: the body is split into
 * lines, field lines fill a ReplyFields, and from those come the text, the bare file name, the
 * play times and at last a whole NowPlaying. Each step is tested by itself on input written by
 * hand, so a failure points at one function. The last two tests add the time of reading, which
 * places the player's position on a clock and lets two readings be compared.
 */
#include "core/replytext.h"

#include "printing.h"

#include <doctest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// CR, LF and CR LF each end one line, so "a\n\rb" holds two ends and an empty line between them. A
// line end at the very end opens no further line, yet the result has at least one line even for an
// empty body.
TEST_CASE("reply lines")
{
    const struct
    {
        const char *name;
        // A std::string rather than a plain pointer, so that the row with a zero byte keeps what
        // follows it; the s suffix on that literal serves the same end.
        std::string body;
        Lines lines;
    } rows[] = {
        {"LF ends a line", "a\nb", {"a", "b"}},
        {"CR ends a line", "a\rb", {"a", "b"}},
        {"CR LF ends one line", "a\r\nb", {"a", "b"}},
        {"LF CR is two line ends with an empty line between", "a\n\rb", {"a", "", "b"}},
        {"a final line end adds no empty line", "a\r\nb\r\n", {"a", "b"}},
        {"a last piece without a line end is a line", "<li>Title:Song", {"<li>Title:Song"}},
        {"empty lines in the middle are kept", "a\n\n\nb", {"a", "", "", "b"}},
        {"zero bytes are ordinary characters", "a\0b\nc"s, {"a\0b"s, "c"}},
        {"an empty body is one empty line", "", {""}},
        {"a lone line end is one empty line", "\r\n", {""}},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            CHECK(replyLines(row.body) == row.lines);
        }
    }
}

// A field line has to start with the exact prefix, letter case included, and the value is the rest
// of the line, untouched. Only the colon that belongs to the prefix separates, so
// "<li>Duration:1:10:19" gives "1:10:19".
TEST_CASE("field lines")
{
    const struct
    {
        const char *name;
        std::string line;
        // Names just the field the line should fill. The others keep their defaults, and a row
        // with {} expects the line to change nothing.
        ReplyFields fields;
    } rows[] = {
        {"a title line", "<li>Title:Song", {.title = "Song"}},
        {"an artist line", "<li>Artist:Band", {.artist = "Band"}},
        {"a file name line keeps its colons",
         "<li>Filename:D:\\Music\\x.mp3",
         {.fileName = "D:\\Music\\x.mp3"}},
        {"a play status line", "<li>PlayStatus:Paused", {.playStatus = "Paused"}},
        {"blanks around the value are kept", "<li>Title: Song  ", {.title = " Song  "}},
        {"other letter case is not a field line", "<li>title:Song", {}},
        {"a blank before the prefix is not a field line", " <li>Title:Song", {}},
        {"an album line", "<li>Album:Pastel Blues", {.album = "Pastel Blues"}},
        {"other fields are ignored", "<li>Genre:Jazz", {}},
        {"a prefix cut short is no field", "<li>Title", {}},
        {"a time line", "<li>Time:03:12", {.time = "03:12"}},
        {"a duration line", "<li>Duration:1:10:19", {.duration = "1:10:19"}},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            ReplyFields fields;
            readFieldLine(row.line, fields);
            // All seven fields are compared for each line, so a value that lands in the wrong
            // field, or in a second one, is caught as well.
            CHECK(fields.title == row.fields.title);
            CHECK(fields.artist == row.fields.artist);
            CHECK(fields.album == row.fields.album);
            CHECK(fields.fileName == row.fields.fileName);
            CHECK(fields.playStatus == row.fields.playStatus);
            CHECK(fields.time == row.fields.time);
            CHECK(fields.duration == row.fields.duration);
        }
    }
}

TEST_CASE("later lines overwrite earlier ones")
{
    ReplyFields fields;
    readFieldLine("<li>Title:Song", fields);
    readFieldLine("<li>Artist:Band", fields);
    // An empty value still counts as a value: the title goes from "Song" to empty instead of
    // keeping the earlier text, while the artist stays as it was.
    readFieldLine("<li>Title:", fields);
    CHECK(fields.title == "");
    CHECK(fields.artist == "Band");
}

// The order of preference is artist and title, then whichever of them is there, then the bare file
// name, then the product name. The product name stands in for a missing file name or for exactly
// "[Nothing Playing]", not for a bare name that comes out empty: "music\" gives an empty text.
TEST_CASE("the now-playing text")
{
    const struct
    {
        const char *name;
        ReplyFields fields;
        std::string text;
    } rows[] = {
        {"artist and title are joined, artist first",
         {.title = "T", .artist = "A", .fileName = "x.mp3"},
         "A - T"},
        {"a title alone", {.title = "Song", .fileName = "x.mp3"}, "Song"},
        {"an artist alone", {.artist = "Band", .fileName = "x.mp3"}, "Band"},
        {"the bare file name when neither is known",
         {.fileName = "D:\\Music\\Band - Song.mp3"},
         "Band - Song"},
        {"nothing playing shows the product name", {.fileName = "[Nothing Playing]"}, "Quillcast"},
        {"nothing playing is compared exactly",
         {.fileName = "[nothing playing]"},
         "[nothing playing]"},
        {"nothing known shows the product name", {}, "Quillcast"},
        {"a file name that is only a folder gives an empty text", {.fileName = "music\\"}, ""},
        {"the play status is never part of the text",
         {.title = "Song", .playStatus = "Paused"},
         "Song"},
        {"bytes pass unchanged",
         {.title = "\xff\xfe", .artist = "\xc3\xa9"},
         "\xc3\xa9 - \xff\xfe"},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            CHECK(nowPlayingText(row.fields) == row.text);
        }
    }
}

// The expected name is what remains after the last separator, less its last extension. The folder
// has to go first: in "my.music/song" the only dot belongs to the folder, and cutting there first
// would leave "my". For "a/b\c:d/e.x" the last separator is the slash before "e.x", which gives
// "e".
TEST_CASE("the bare file name")
{
    const struct
    {
        const char *name;
        std::string fileName;
        std::string bare;
    } rows[] = {
        {"backslashes separate folders", "D:\\Music\\Band - Song.mp3", "Band - Song"},
        {"only the last extension goes", "music/track.01.flac", "track.01"},
        {"a colon separates too", "smb:song.ogg", "song"},
        {"the last separator of any kind counts", "a/b\\c:d/e.x", "e"},
        {"a name ending in a separator leaves nothing", "D:\\Music\\", ""},
        {"a name that is only an extension leaves nothing", "music/.hidden", ""},
        {"a name without a dot is taken whole", "stream/live", "live"},
        {"a dot in a folder is not an extension", "my.music/song", "song"},
        {"a URL keeps its last path part", "http://host/radio/stream.mp3", "stream"},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            CHECK(bareName(row.fileName) == row.bare);
        }
    }
}

// The page's play status counts only when the page names something that plays. "Playing" with no
// title, artist or file is still stopped, and a title without any status is playing. An album
// alone does not count as naming something.
TEST_CASE("everything the page tells of what plays")
{
    const struct
    {
        const char *name;
        ReplyFields fields;
        // Members a row leaves out are expected at their defaults, so a bare {} asks for the same
        // values as a NowPlaying that was never filled.
        NowPlaying expected;
    } rows[] = {
        {"a song playing",
         {.title = "Song",
          .artist = "Band",
          .album = "Record",
          .fileName = "smb://box/Band/Song.mp3",
          .playStatus = "Playing"},
         {.text = "Band - Song",
          .title = "Song",
          .artists = {"Band"},
          .album = "Record",
          .file = "smb://box/Band/Song.mp3",
          .playback = Playback::Playing}},
        {"an album is never part of the text",
         {.album = "Record", .fileName = "/music/Song.mp3"},
         {.text = "Song",
          .album = "Record",
          .file = "/music/Song.mp3",
          .playback = Playback::Playing}},
        {"an album alone is nothing playing",
         {.album = "Record", .fileName = "[Nothing Playing]"},
         {}},
        {"a song paused, as the page says",
         {.title = "Song", .artist = "Band", .fileName = "/music/Song.mp3", .playStatus = "Paused"},
         {.text = "Band - Song",
          .title = "Song",
          .artists = {"Band"},
          .file = "/music/Song.mp3",
          .playback = Playback::Paused}},
        {"a page without a play status is playing what it names",
         {.title = "Song"},
         {.text = "Song", .title = "Song", .playback = Playback::Playing}},
        {"a file without title or artist plays under its bare name",
         {.fileName = "C:\\Videos\\Holiday.avi", .playStatus = "Playing"},
         {.text = "Holiday", .file = "C:\\Videos\\Holiday.avi", .playback = Playback::Playing}},
        {"nothing playing is stopped and names no file",
         {.fileName = "[Nothing Playing]", .playStatus = "Paused"},
         {.text = "Quillcast", .playback = Playback::Stopped}},
        {"a page that names nothing is stopped", {.playStatus = "Playing"}, {}},
        {"texts stay the bytes that were sent",
         {.title = "J\xc3\xb3ga", .artist = "Bj\xc3\xb6rk\xff"},
         {.text = "Bj\xc3\xb6rk\xff - J\xc3\xb3ga",
          .title = "J\xc3\xb3ga",
          .artists = {"Bj\xc3\xb6rk\xff"},
          .playback = Playback::Playing}},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            // No row here has a time line, so the time of reading plays no part and the clock's
            // epoch will do; positions are tested further down.
            const NowPlaying playing = nowPlayingOf(row.fields, Progress::Clock::time_point());
            CHECK(playing.text == row.expected.text);
            CHECK(playing.title == row.expected.title);
            // The page has one artist line, so the list holds that one name unsplit, or is empty
            // when the page gives none.
            CHECK(playing.artists == row.expected.artists);
            CHECK(playing.album == row.expected.album);
            CHECK(playing.file == row.expected.file);
            CHECK(playing.playback == row.expected.playback);
            // The source follows from the playback state, so the rows need not list it: something
            // playing or paused comes from XBMC, something stopped comes from no media center.
            CHECK(playing.source == (row.expected.playback == Playback::Stopped
                                         ? MediaCenter::None
                                         : MediaCenter::Xbmc));
        }
    }
}

// The parts are minutes and seconds, or hours, minutes and seconds. The first part may run to six
// digits and go past 59 when it is minutes; each later part needs exactly two digits and a value
// below 60. So "1:10:19" is 3600 + 600 + 19 = 4219 s, and "75:00" is 4500 s.
TEST_CASE("XBMC's times")
{
    using std::chrono::milliseconds;
    const struct
    {
        const char *name;
        const char *text;
        // Empty when the text is no time at all, which is different from the zero that "00:00"
        // gives. For the longest first part the product is about 3.6 million million milliseconds,
        // more than 32 bits hold, hence the LL in that row.
        std::optional<milliseconds> time;
    } rows[] = {
        {"minutes and seconds", "03:12", milliseconds(192000)},
        {"hours, minutes and seconds", "1:10:19", milliseconds(4219000)},
        {"the start", "00:00", milliseconds(0)},
        {"hours of two digits", "12:00:01", milliseconds(43201000)},
        {"minutes beyond an hour without hours", "75:00", milliseconds(4500000)},
        {"the last second of a minute", "00:59", milliseconds(59000)},
        {"60 seconds are no seconds", "00:60", std::nullopt},
        {"60 minutes after hours are no minutes", "1:60:00", std::nullopt},
        {"seconds of one digit", "3:2", std::nullopt},
        {"seconds of three digits", "3:012", std::nullopt},
        {"seconds alone", "12", std::nullopt},
        {"four parts", "1:00:00:00", std::nullopt},
        {"many parts, which must not overflow", "999999:59:59:59:59:59:59:59:59:59:59:59",
         std::nullopt},
        {"a first part beyond reason", "9999999:00:00", std::nullopt},
        {"the longest first part", "999999:00:00", milliseconds(999999LL * 3600000)},
        {"an empty part", ":12", std::nullopt},
        {"a trailing colon", "03:12:", std::nullopt},
        {"a blank", " 03:12", std::nullopt},
        {"a sign", "-03:12", std::nullopt},
        {"a fraction", "03:12.5", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            // Compares optional with optional, so a rejected text must give no value, and a value
            // where none is expected fails just the same.
            CHECK(readPlayTime(row.text) == row.time);
        }
    }
}

TEST_CASE("where XBMC's player is, from the page")
{
    using std::chrono::milliseconds;
    // A fixed time instead of the clock's present one, so the result can be compared exactly; as
    // it is not the epoch, a time of reading that was never passed on would show.
    const Progress::Clock::time_point readAt{std::chrono::hours(500000)};
    // The page that the rows vary. It has no time line itself, and one row uses it as it stands
    // for that reason.
    const ReplyFields song{.title = "Sinnerman", .artist = "Nina Simone", .playStatus = "Playing"};
    // Gives a copy of the page above with its times set, leaving the shared one as it is for the
    // other rows. An empty duration stands for a page without a length line.
    const auto with = [&song](const char *time, const char *duration,
                              const char *playStatus = "Playing") {
        ReplyFields fields = song;
        fields.time = time;
        fields.duration = duration;
        fields.playStatus = playStatus;
        return fields;
    };
    const struct
    {
        const char *name;
        ReplyFields fields;
        // Holds position, length, rate and time of reading, in that order. "03:12" is 192 s and
        // "10:19" is 619 s; the rate is 1 while playing and 0 when paused. A length that is zero
        // or does not read costs only the length, while a time that does not read costs the whole
        // progress.
        std::optional<Progress> expected;
    } rows[] = {
        {"playing moves on", with("03:12", "10:19"),
         Progress{milliseconds(192000), milliseconds(619000), 1, readAt}},
        {"paused stands still", with("03:12", "10:19", "Paused"),
         Progress{milliseconds(192000), milliseconds(619000), 0, readAt}},
        {"a length of nothing is none known", with("03:12", "00:00"),
         Progress{milliseconds(192000), std::nullopt, 1, readAt}},
        {"a length that does not read is none known", with("03:12", "long"),
         Progress{milliseconds(192000), std::nullopt, 1, readAt}},
        {"without a length line", with("1:03:12", ""),
         Progress{milliseconds(3792000), std::nullopt, 1, readAt}},
        {"a time that does not read tells no position", with("3 min", "10:19"), std::nullopt},
        {"a page without a time tells no position", song, std::nullopt},
        {"nothing playing has no position",
         {.fileName = "[Nothing Playing]",
          .playStatus = "Playing",
          .time = "00:00",
          .duration = "00:00"},
         std::nullopt},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const NowPlaying playing = nowPlayingOf(row.fields, readAt);
            // Both must have a progress or both must lack it. A mismatch has to end the subcase
            // here, because the lines below reach into both optionals.
            REQUIRE(playing.progress.has_value() == row.expected.has_value());
            // Nothing is left to compare when no position is expected; this leaves the subcase and
            // goes on to the next row.
            if (!row.expected)
                continue;
            CHECK(playing.progress->position == row.expected->position);
            CHECK(playing.progress->duration == row.expected->duration);
            CHECK(playing.progress->rate == row.expected->rate);
            // The position holds for the moment the page was read, so that moment has to come
            // through unchanged for a later position to be worked out from it.
            CHECK(playing.progress->at == readAt);
        }
    }
}

TEST_CASE("each reading of a page that plays on is the same course, and a seek is not")
{
    // Title, status and length are the same in each reading, so only the position and the time of
    // reading can make two of them differ.
    const auto reading = [](const char *time, Progress::Clock::time_point readAt) {
        return nowPlayingOf(
            {.title = "Song", .playStatus = "Playing", .time = time, .duration = "10:00"}, readAt);
    };
    const Progress::Clock::time_point t{std::chrono::hours(500000)};
    using namespace std::chrono_literals;
    // XBMC's page tells whole seconds: a second later it may tell one or two more.
    CHECK(reading("03:12", t) == reading("03:13", t + 1s));
    // The first reading puts the song's start at t - 192 s, the second at t + 1.9 s - 193 s = t -
    // 191.1 s. The 0.9 s between them is no more than the fraction the page leaves out, so
    // comparing the starts exactly would take steady playing for a seek.
    CHECK(reading("03:12", t) == reading("03:13", t + 1900ms));
    // Here the second reading puts the start at t + 1 s - 300 s = t - 299 s, 107 s away from the
    // first, which dropped fractions cannot explain.
    CHECK(reading("03:12", t) != reading("05:00", t + 1s));
}
