#include "core/replytext.h"

#include "printing.h"

#include <doctest.h>

#include <string>
#include <vector>

using namespace std::string_literals;
using Lines = std::vector<std::string>;

TEST_CASE("reply lines")
{
    const struct
    {
        const char *name;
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

TEST_CASE("field lines")
{
    const struct
    {
        const char *name;
        std::string line;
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
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            ReplyFields fields;
            readFieldLine(row.line, fields);
            CHECK(fields.title == row.fields.title);
            CHECK(fields.artist == row.fields.artist);
            CHECK(fields.album == row.fields.album);
            CHECK(fields.fileName == row.fields.fileName);
            CHECK(fields.playStatus == row.fields.playStatus);
        }
    }
}

TEST_CASE("later lines overwrite earlier ones")
{
    ReplyFields fields;
    readFieldLine("<li>Title:Song", fields);
    readFieldLine("<li>Artist:Band", fields);
    readFieldLine("<li>Title:", fields);
    CHECK(fields.title == "");
    CHECK(fields.artist == "Band");
}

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

TEST_CASE("everything the page tells of what plays")
{
    const struct
    {
        const char *name;
        ReplyFields fields;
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
            const NowPlaying playing = nowPlayingOf(row.fields);
            CHECK(playing.text == row.expected.text);
            CHECK(playing.title == row.expected.title);
            CHECK(playing.artists == row.expected.artists);
            CHECK(playing.album == row.expected.album);
            CHECK(playing.file == row.expected.file);
            CHECK(playing.playback == row.expected.playback);
        }
    }
}
