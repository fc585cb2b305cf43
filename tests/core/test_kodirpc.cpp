// Kodi: the request on the wire, what each reply shows, the choice between XBMC and Kodi in the
// cycle, and the reasons told when Kodi tells nothing. The replies in fixtures/kodi are Kodi
// 20.1's own answers to this request, for each kind of item it played; those without the
// players' positions answered the batch before it asked for them, as a Kodi that does not tell
// would.

#include "core/kodirpc.h"
#include "core/problemlog.h"
#include "synccycle.h"

#include "fakeprobe.h"
#include "hostilepeers.h"
#include "loopbackpeer.h"
#include "printing.h"
#include "refusingport.h"
#include "stopwatch.h"

#include <doctest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

const std::string kRequestBody =
    R"([{"jsonrpc":"2.0","id":1,"method":"XBMC.GetInfoLabels","params":{"labels":[)"
    R"("MusicPlayer.Title","MusicPlayer.Artist","VideoPlayer.Title","VideoPlayer.TVShowTitle",)"
    R"("VideoPlayer.Season","VideoPlayer.Episode","VideoPlayer.Artist","Player.Filename",)"
    R"("Player.Filenameandpath","MusicPlayer.Album","MusicPlayer.Cover"]}},)"
    R"({"jsonrpc":"2.0","id":2,"method":"XBMC.GetInfoBooleans","params":{"booleans":[)"
    R"("Player.Paused","Player.IsInternetStream"]}},)"
    R"({"jsonrpc":"2.0","id":3,"method":"Player.GetProperties","params":{"playerid":0,)"
    R"("properties":["time","totaltime","speed"]}},)"
    R"({"jsonrpc":"2.0","id":4,"method":"Player.GetProperties","params":{"playerid":1,)"
    R"("properties":["time","totaltime","speed"]}},)"
    R"({"jsonrpc":"2.0","id":5,"method":"Player.GetItem","params":{"playerid":0,)"
    R"("properties":["albumid","musicbrainzalbumid","musicbrainzreleasegroupid","year"]}},)"
    R"({"jsonrpc":"2.0","id":7,"method":"Player.GetItem","params":{"playerid":1,)"
    R"("properties":["uniqueid","year"]}},)"
    R"({"jsonrpc":"2.0","id":8,"method":"Application.GetProperties","params":{)"
    R"("properties":["volume"]}}])";

// When the answers were read: the moment of the position they tell.
const Progress::Clock::time_point kReadAt = Progress::Clock::time_point(std::chrono::hours(500000));

std::string fixture(const std::string &name)
{
    std::ifstream file(std::string(KODI_FIXTURES) + '/' + name, std::ios::binary);
    REQUIRE(file);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Kodi's answer to the batch, with these labels and paused state, in the order Kodi sends them.
std::string batch(std::string_view labels, std::string_view booleans = R"({"Player.Paused":false})")
{
    return R"([{"id":1,"jsonrpc":"2.0","result":)" + std::string(labels) +
           R"(},{"id":2,"jsonrpc":"2.0","result":)" + std::string(booleans) + "}]";
}

HttpReply okReply(std::string body, int httpStatus = 200)
{
    return {ExchangeStatus::Ok, httpStatus, std::move(body)};
}

HttpTarget target(std::string_view host = "kodi:s3cr3t@mediabox", std::string_view port = "8080")
{
    const std::optional<HttpTarget> parsed = kodiTarget(host, port);
    REQUIRE(parsed);
    return *parsed;
}

void checkNowPlaying(const NowPlaying &actual, const NowPlaying &expected)
{
    CHECK(actual.text == expected.text);
    CHECK(actual.title == expected.title);
    CHECK(actual.artists == expected.artists);
    CHECK(actual.album == expected.album);
    CHECK(actual.file == expected.file);
    CHECK(actual.art == expected.art);
    CHECK(actual.playback == expected.playback);
    CHECK(actual.source ==
          (expected.playback == Playback::Stopped ? MediaCenter::None : MediaCenter::Kodi));
}

std::string withStatus(std::string_view statusLine, std::string_view body)
{
    return std::string(statusLine) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + std::string(body);
}

PollLimits patientLimits()
{
    return {ExchangeLimits{std::nullopt, 2s}, ExchangeLimits{std::nullopt, 2s}};
}

} // namespace

TEST_CASE("the request is one POST of the batch to /jsonrpc")
{
    const std::string tail =
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(kRequestBody.size()) +
        "\r\n\r\n" + kRequestBody;
    const struct
    {
        const char *name;
        const char *host;
        const char *port;
        std::string expected;
    } rows[] = {
        {"without credentials", "localhost", "8080",
         "POST /jsonrpc HTTP/1.0\r\nHost: localhost:8080\r\n" + tail},
        {"with credentials, sent as Basic authorization", "kodi:s3cr3t@mediabox", "8080",
         "POST /jsonrpc HTTP/1.0\r\nHost: mediabox:8080\r\n"
         "Authorization: Basic a29kaTpzM2NyM3Q=\r\n" +
             tail},
        {"percent-escaped credentials are sent as the bytes they name", "k%40di:p%3Ass@htpc",
         "8080",
         "POST /jsonrpc HTTP/1.0\r\nHost: htpc:8080\r\nAuthorization: Basic a0BkaTpwOnNz\r\n" +
             tail},
        {"an IPv6 literal keeps its brackets in the Host line", "[::1]", "8080",
         "POST /jsonrpc HTTP/1.0\r\nHost: [::1]:8080\r\n" + tail},
        {"port 80 is left out of the Host line", "htpc", "80",
         "POST /jsonrpc HTTP/1.0\r\nHost: htpc\r\n" + tail},
        {"a scheme before the host is read as XBMC's URLs are", "http://htpc", "8080",
         "POST /jsonrpc HTTP/1.0\r\nHost: htpc:8080\r\n" + tail},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            CHECK(kodiRequestBytes(target(row.host, row.port)) == row.expected);
        }
    }
}

TEST_CASE("https cannot be spoken to Kodi either")
{
    CHECK_FALSE(kodiTarget("https://htpc", "8080"));
    KodiAlbums albums;
    const KodiReading reading =
        askKodi("https://kodi:s3cr3t@htpc", "8080", {std::nullopt, 2s}, albums);
    CHECK_FALSE(reading.nowPlaying);
    CHECK(reading.problem.find("https") != std::string::npos);
    CHECK(reading.problem.find("s3cr3t") == std::string::npos);
}

TEST_CASE("what Kodi's answer shows")
{
    const std::string radio = "http://radio.example:8000/stream";
    const struct
    {
        const char *name;
        std::string body;
        NowPlaying expected;
    } rows[] = {
        {"a song: artist and title",
         fixture("song.json"),
         {.text = "Ane Brun - Gr\xc3\xb6\xc3\x9f"
                  "er als die Nacht",
          .title = "Gr\xc3\xb6\xc3\x9f"
                   "er als die Nacht",
          .artists = {"Ane Brun"},
          .file = "/tmp/kodires/media/song.ogg",
          .playback = Playback::Playing}},
        {"a paused song says so",
         fixture("song-paused.json"),
         {.text = "Ane Brun - Gr\xc3\xb6\xc3\x9f"
                  "er als die Nacht",
          .title = "Gr\xc3\xb6\xc3\x9f"
                   "er als die Nacht",
          .artists = {"Ane Brun"},
          .file = "/tmp/kodires/media/song.ogg",
          .playback = Playback::Paused}},
        {"two artists, which Kodi joins with a slash, are joined with an ampersand",
         fixture("several-artists.json"),
         {.text = "Queen & David Bowie - Under Pressure",
          .title = "Under Pressure",
          .artists = {"Queen", "David Bowie"},
          .file = "/tmp/kodires/media/duet.ogg",
          .playback = Playback::Playing}},
        {"three artists: commas, then an ampersand",
         batch(R"({"MusicPlayer.Title":"Song","MusicPlayer.Artist":"A / B / C"})"),
         {.text = "A, B & C - Song",
          .title = "Song",
          .artists = {"A", "B", "C"},
          .playback = Playback::Playing}},
        {"a slash inside a name is no separator",
         batch(R"({"MusicPlayer.Title":"T.N.T.","MusicPlayer.Artist":"AC/DC"})"),
         {.text = "AC/DC - T.N.T.",
          .title = "T.N.T.",
          .artists = {"AC/DC"},
          .playback = Playback::Playing}},
        {"a song without tags, whose title Kodi makes from the file name, shows the bare name",
         fixture("untagged-song.json"),
         {.text = "untagged",
          .file = "/tmp/kodires/media/untagged.ogg",
          .playback = Playback::Playing}},
        {"a radio stream: the artist and title that the station sends",
         fixture("radio.json"),
         {.text = "Nina Simone - Sinnerman",
          .title = "Sinnerman",
          .artists = {"Nina Simone"},
          .file = "http://127.0.0.1:18124/stream",
          .playback = Playback::Playing}},
        {"a radio stream before the station has named the song",
         batch(R"({"MusicPlayer.Title":"stream","Player.Filename":"stream",)"
               R"("Player.Filenameandpath":")" +
               radio + R"("})"),
         {.text = "stream", .file = radio, .playback = Playback::Playing}},
        {"a video file outside the library: its bare name",
         fixture("video-file.json"),
         {.text = "Big Buck Bunny (2008)",
          .file = "/tmp/kodires/media/Big Buck Bunny (2008).mkv",
          .playback = Playback::Playing}},
        {"a movie of the library: its title",
         fixture("movie.json"),
         {.text = "Le Fabuleux Destin d'Am\xc3\xa9lie Poulain",
          .title = "Le Fabuleux Destin d'Am\xc3\xa9lie Poulain",
          .file = "/tmp/kodires/media/movies/Le Fabuleux Destin d'Am\xc3\xa9lie Poulain "
                  "(2001)/amelie.mkv",
          .playback = Playback::Playing}},
        {"an episode: show, season and episode, then its title",
         fixture("episode.json"),
         {.text = "Doctor Who S01E03 - The Unquiet Dead",
          .title = "The Unquiet Dead",
          .artists = {"Doctor Who S01E03"},
          .file = "/tmp/kodires/media/tv/Doctor Who (2005)/Doctor Who S01E03.mkv",
          .playback = Playback::Playing}},
        {"an episode of a long-running show keeps its numbers whole",
         batch(R"({"VideoPlayer.Title":"Tag","VideoPlayer.TVShowTitle":"Show",)"
               R"("VideoPlayer.Season":"2024","VideoPlayer.Episode":"117"})"),
         {.text = "Show S2024E117 - Tag",
          .title = "Tag",
          .artists = {"Show S2024E117"},
          .playback = Playback::Playing}},
        {"an episode that Kodi does not number: the show alone",
         batch(R"({"VideoPlayer.Title":"Pilot","VideoPlayer.TVShowTitle":"Show",)"
               R"("VideoPlayer.Season":"","VideoPlayer.Episode":"-1"})"),
         {.text = "Show - Pilot",
          .title = "Pilot",
          .artists = {"Show"},
          .playback = Playback::Playing}},
        {"a music video: its artists and title",
         batch(R"({"VideoPlayer.Title":"Song","VideoPlayer.Artist":"Band / Guest"})"),
         {.text = "Band & Guest - Song",
          .title = "Song",
          .artists = {"Band", "Guest"},
          .playback = Playback::Playing}},
        {"nothing playing", fixture("nothing-playing.json"), {}},
        {"a Kodi that is shutting down knows of nothing playing", fixture("quitting.json"), {}},
        {"escapes in JSON strings are the bytes they stand for",
         batch(R"({"MusicPlayer.Title":"Caf\u00e9 \"Noir\" \\ \/ \ud83c\udfb5",)"
               R"("MusicPlayer.Artist":"Tab\there"})"),
         {.text = "Tab\there - Caf\xc3\xa9 \"Noir\" \\ / \xf0\x9f\x8e\xb5",
          .title = "Caf\xc3\xa9 \"Noir\" \\ / \xf0\x9f\x8e\xb5",
          .artists = {"Tab\there"},
          .playback = Playback::Playing}},
        {"a zero character stays in the bytes",
         batch(R"({"MusicPlayer.Title":"A\u0000B"})"),
         {.text = std::string("A\0B", 3),
          .title = std::string("A\0B", 3),
          .playback = Playback::Playing}},
        {"labels that Kodi left out read as empty",
         batch(R"({"MusicPlayer.Title":"Song"})", "{}"),
         {.text = "Song", .title = "Song", .playback = Playback::Playing}},
        {"a song's album, and the picture Kodi names for the one inside it",
         fixture("song-with-cover.json"),
         {.text = "Bj\xc3\xb6rk - J\xc3\xb3ga",
          .title = "J\xc3\xb3ga",
          .artists = {"Bj\xc3\xb6rk"},
          .album = "Homogenic",
          .file = "/tmp/kodires/media/Bj\xc3\xb6rk - J\xc3\xb3ga.flac",
          .art = "image://music@%2ftmp%2fkodires%2fmedia%2fBj%c3%b6rk%20-%20J%c3%b3ga.flac/",
          .playback = Playback::Playing}},
        {"a song without album or picture: the skin's stand-in is no picture",
         fixture("song-without-cover.json"),
         {.text = "Nobody - Plain",
          .title = "Plain",
          .artists = {"Nobody"},
          .file = "/tmp/kodires/media/plain.flac",
          .playback = Playback::Playing}},
        {"a picture named by its path",
         batch(R"({"MusicPlayer.Title":"Song","MusicPlayer.Cover":"/music/folder.jpg"})"),
         {.text = "Song",
          .title = "Song",
          .art = "/music/folder.jpg",
          .playback = Playback::Playing}},
        {"labels Kodi was not asked for are passed over",
         batch(R"({"MusicPlayer.Title":"Song","MusicPlayer.Genre":7})"),
         {.text = "Song", .title = "Song", .playback = Playback::Playing}},
        {"the answers of the batch in the other order",
         R"([{"id":2,"jsonrpc":"2.0","result":{"Player.Paused":true}},)"
         R"({"id":1,"jsonrpc":"2.0","result":{"MusicPlayer.Title":"Song"}}])",
         {.text = "Song", .title = "Song", .playback = Playback::Paused}},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const KodiReading reading = readKodiReply(okReply(row.body), target(), kReadAt);
            CHECK(reading.problem == "");
            REQUIRE(reading.nowPlaying);
            checkNowPlaying(*reading.nowPlaying, row.expected);
        }
    }
}

// The answer of the batch for the video player's item.
std::string withVideoItem(std::string labels, std::string_view item)
{
    std::string body = batch(std::move(labels));
    body.pop_back();
    return body + R"(,{"id":7,"jsonrpc":"2.0","result":{"item":)" + std::string(item) + "}}]";
}

TEST_CASE("the kind of item by Kodi's item type, an episode's show and numbers, and its ids")
{
    const std::string video = R"({"VideoPlayer.Title":"Video"})";
    const std::string episode = R"({"VideoPlayer.Title":"Pilot","VideoPlayer.TVShowTitle":"Show",)"
                                R"("VideoPlayer.Season":"2","VideoPlayer.Episode":"11"})";
    const struct
    {
        const char *name;
        std::string body;
        ItemKind kind;
        std::string show;
        std::optional<int> season, episode, year;
        VideoIds ids;
    } rows[] = {
        {"a song", fixture("song-with-cover.json"), ItemKind::Song, ""},
        {"a film of the library",
         fixture("movie.json"),
         ItemKind::Film,
         "",
         {},
         {},
         2001,
         {"tt0211915", "194"}},
        {"a video file played by its path", fixture("video-file.json"), ItemKind::OtherVideo, ""},
        {"an episode names its show and numbers",
         fixture("episode.json"),
         ItemKind::Episode,
         "Doctor Who",
         1,
         3,
         2005,
         {"", "1008"}},
        {"an episode whose numbers Kodi does not tell",
         withVideoItem(R"({"VideoPlayer.Title":"Pilot","VideoPlayer.TVShowTitle":"Show"})",
                       R"({"type":"episode"})"),
         ItemKind::Episode, "Show"},
        {"an episode, numbers that are not digits",
         withVideoItem(R"({"VideoPlayer.Title":"Pilot","VideoPlayer.TVShowTitle":"Show",)"
                       R"("VideoPlayer.Season":"-1","VideoPlayer.Episode":"x"})",
                       R"({"type":"episode"})"),
         ItemKind::Episode, "Show"},
        {"an episode of the library, its numbers", withVideoItem(episode, R"({"type":"episode"})"),
         ItemKind::Episode, "Show", 2, 11},
        {"a show's title, but Kodi's type tells no episode",
         withVideoItem(episode, R"({"type":"unknown"})"), ItemKind::OtherVideo, "Show", 2, 11},
        {"a music video is other video",
         withVideoItem(R"({"VideoPlayer.Title":"Song","VideoPlayer.Artist":"Band"})",
                       R"({"type":"musicvideo"})"),
         ItemKind::OtherVideo, ""},
        {"live TV is other video", withVideoItem(video, R"({"type":"channel"})"),
         ItemKind::OtherVideo, ""},
        {"a video whose item Kodi does not tell", batch(video), ItemKind::OtherVideo, ""},
        {"an item that is not an object", withVideoItem(video, R"("movie")"), ItemKind::OtherVideo,
         ""},
        {"a type that is not a text", withVideoItem(video, R"({"type":7})"), ItemKind::OtherVideo,
         ""},
        {"ids and year of the wrong types are none",
         withVideoItem(video,
                       R"({"type":"movie","uniqueid":{"imdb":7,"tmdb":["1"]},"year":"2001"})"),
         ItemKind::Film, ""},
        {"a year of 0 is none", withVideoItem(video, R"({"type":"movie","year":0})"),
         ItemKind::Film, ""},
        {"a song without tags is known by its player",
         R"([{"id":1,"jsonrpc":"2.0","result":{"Player.Filename":"a.flac"}},)"
         R"({"id":2,"jsonrpc":"2.0","result":{"Player.Paused":false}},)"
         R"({"id":3,"jsonrpc":"2.0","result":{"time":{"hours":0,"minutes":0,"seconds":1,)"
         R"("milliseconds":0},"totaltime":{"hours":0,"minutes":1,"seconds":0,"milliseconds":0},)"
         R"("speed":1}}])",
         ItemKind::Song, ""},
        {"a song without tags, the video player's item empty",
         R"([{"id":1,"jsonrpc":"2.0","result":{"Player.Filename":"a.flac"}},)"
         R"({"id":2,"jsonrpc":"2.0","result":{"Player.Paused":false}},)"
         R"({"id":3,"jsonrpc":"2.0","result":{"time":{"hours":0,"minutes":0,"seconds":1,)"
         R"("milliseconds":0},"totaltime":{"hours":0,"minutes":1,"seconds":0,"milliseconds":0},)"
         R"("speed":1}},)"
         R"({"error":{"code":-32100,"message":"Failed to execute method."},"id":4,)"
         R"("jsonrpc":"2.0"},)"
         R"({"id":7,"jsonrpc":"2.0","result":{"item":{"label":"","type":"unknown"}}}])",
         ItemKind::Song, ""},
        {"a video without a title, the music player's position failing",
         R"([{"id":1,"jsonrpc":"2.0","result":{"Player.Filename":"a.mkv"}},)"
         R"({"id":2,"jsonrpc":"2.0","result":{"Player.Paused":false}},)"
         R"({"error":{"code":-32100,"message":"Failed to execute method."},"id":3,)"
         R"("jsonrpc":"2.0"},)"
         R"({"id":4,"jsonrpc":"2.0","result":{"time":{"hours":0,"minutes":0,"seconds":1,)"
         R"("milliseconds":0},"totaltime":{"hours":0,"minutes":1,"seconds":0,"milliseconds":0},)"
         R"("speed":1}},)"
         R"({"id":7,"jsonrpc":"2.0","result":{"item":{"label":"a.mkv","type":"unknown"}}}])",
         ItemKind::OtherVideo, ""},
        {"nothing playing", fixture("nothing-playing.json"), ItemKind::Unknown, ""},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const KodiReading reading = readKodiReply(okReply(row.body), target(), kReadAt);
            REQUIRE(reading.nowPlaying);
            CHECK(reading.nowPlaying->kind == row.kind);
            CHECK(reading.nowPlaying->show == row.show);
            CHECK(reading.nowPlaying->season == row.season);
            CHECK(reading.nowPlaying->episode == row.episode);
            CHECK(reading.nowPlaying->year == row.year);
            CHECK(reading.nowPlaying->videoIds == row.ids);
        }
    }
}

TEST_CASE("whether what plays is a stream from the internet, whose songs change unannounced")
{
    const std::string song = R"({"MusicPlayer.Title":"Sinnerman"})";
    const struct
    {
        const char *name;
        std::string body;
        bool internetStream;
    } rows[] = {
        {"Kodi says it is",
         batch(song, R"({"Player.IsInternetStream":true,"Player.Paused":false})"), true},
        {"Kodi says it is not",
         batch(song, R"({"Player.IsInternetStream":false,"Player.Paused":false})"), false},
        {"Kodi does not say", batch(song), false},
        {"an answer that tells nothing",
         batch(song, R"({"Player.IsInternetStream":"yes","Player.Paused":false})"), false},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const KodiReading reading = readKodiReply(okReply(row.body), target(), kReadAt);
            CHECK(reading.internetStream == row.internetStream);
        }
    }
}

TEST_CASE("Kodi's volume, which MPRIS shows, and what plays without it")
{
    const std::string song = R"({"MusicPlayer.Title":"Song"})";
    const auto withVolume = [&](std::string_view answer) {
        std::string body = batch(song);
        body.pop_back();
        return body + R"(,{"id":8,"jsonrpc":"2.0",)" + std::string(answer) + "}]";
    };
    const struct
    {
        const char *name;
        std::string body;
        std::optional<int> volume;
    } rows[] = {
        {"half", withVolume(R"("result":{"volume":50})"), 50},
        {"silent", withVolume(R"("result":{"volume":0})"), 0},
        {"full", withVolume(R"("result":{"volume":100})"), 100},
        {"left out", batch(song), std::nullopt},
        {"an error", withVolume(R"("error":{"code":-32602,"message":"Invalid params."})"),
         std::nullopt},
        {"above full", withVolume(R"("result":{"volume":101})"), std::nullopt},
        {"below silence", withVolume(R"("result":{"volume":-1})"), std::nullopt},
        {"not a whole number", withVolume(R"("result":{"volume":50.5})"), std::nullopt},
        {"not a number", withVolume(R"("result":{"volume":"50"})"), std::nullopt},
        {"no object", withVolume(R"("result":50)"), std::nullopt},
    };
    for (const auto &row : rows) {
        CAPTURE(row.name);
        const KodiReading reading = readKodiReply(okReply(row.body), target(), kReadAt);
        REQUIRE(reading.nowPlaying);
        CHECK(reading.nowPlaying->text == "Song");
        CHECK(reading.problem == "");
        CHECK(reading.nowPlaying->volume == row.volume);
    }
}

TEST_CASE("where the player is, as Kodi's players tell it")
{
    const std::string song = R"({"MusicPlayer.Title":"Song"})";
    const std::string video = R"({"VideoPlayer.Title":"Film"})";
    // Kodi's answer for one player: its time, length and speed, or an error.
    const auto player = [](int id, std::string_view answer) {
        return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0",)" + std::string(answer) +
               "}";
    };
    const auto position = [](std::string_view time, std::string_view totalTime,
                             std::string_view speed) {
        return R"("result":{"speed":)" + std::string(speed) + R"(,"time":)" + std::string(time) +
               R"(,"totaltime":)" + std::string(totalTime) + "}";
    };
    const auto time = [](int h, int m, int s, int ms) {
        return R"({"hours":)" + std::to_string(h) + R"(,"milliseconds":)" + std::to_string(ms) +
               R"(,"minutes":)" + std::to_string(m) + R"(,"seconds":)" + std::to_string(s) + "}";
    };
    const std::string notPlaying =
        R"("error":{"code":-32100,"message":"Failed to execute method."})";
    const std::string hour = time(1, 0, 0, 0);
    // The batch's labels and booleans, then these answers of the players.
    const auto withPlayers = [&](std::string_view labels, std::string_view players,
                                 bool paused = false) {
        std::string body =
            batch(labels, paused ? R"({"Player.Paused":true})" : R"({"Player.Paused":false})");
        body.pop_back();
        return body + ',' + std::string(players) + ']';
    };
    const auto music = [&](std::string_view answer, bool paused = false) {
        return withPlayers(song, player(3, answer) + ',' + player(4, notPlaying), paused);
    };
    using std::chrono::milliseconds;
    const struct
    {
        const char *name;
        std::string body;
        std::optional<Progress> expected;
    } rows[] = {
        {"a song playing", fixture("song-at-1s.json"), Progress{1222ms, 3600000ms, 1, kReadAt}},
        {"a song paused stands still", fixture("song-paused-at-5s.json"),
         Progress{5345ms, 3600000ms, 0, kReadAt}},
        {"a song after a seek to its middle", fixture("song-seeked.json"),
         Progress{1799955ms, 3600000ms, 1, kReadAt}},
        {"a fast forward moves at its speed", fixture("song-fast-forward.json"),
         Progress{1806264ms, 3600000ms, 2, kReadAt}},
        {"a rewind moves back", music(position(time(0, 2, 0, 0), hour, "-4")),
         Progress{120000ms, 3600000ms, -4, kReadAt}},
        {"nothing plays, though both players answer", fixture("nothing-playing-with-position.json"),
         std::nullopt},
        {"the video player, when it is the one that plays",
         withPlayers(video, player(3, notPlaying) + ',' +
                                player(4, position(time(0, 0, 7, 5), time(1, 30, 0, 0), "1"))),
         Progress{7005ms, 5400000ms, 1, kReadAt}},
        {"a live stream has no length", music(position(time(0, 3, 0, 0), time(0, 0, 0, 0), "1")),
         Progress{180000ms, std::nullopt, 1, kReadAt}},
        {"every part of the time counts", music(position(time(2, 3, 4, 5), hour, "1")),
         Progress{7384005ms, 3600000ms, 1, kReadAt}},
        {"a Kodi that knows no position: neither player answers",
         withPlayers(song, player(3, notPlaying) + ',' + player(4, notPlaying)), std::nullopt},
        {"a Kodi that is not asked for the position", batch(song), std::nullopt},
        {"a time of another shape tells no position",
         music(position(R"({"hours":0,"minutes":1,"seconds":"2","milliseconds":0})", hour, "1")),
         std::nullopt},
        {"a time without its milliseconds tells no position",
         music(position(R"({"hours":0,"minutes":1,"seconds":2})", hour, "1")), std::nullopt},
        {"a time a little before the start, as Kodi tells as a song begins, is the start",
         music(position(time(0, 0, 0, -141), hour, "1")), Progress{0ms, 3600000ms, 0, kReadAt}},
        {"the start, where Kodi tells speed 1 before its time moves, stands",
         music(position(time(0, 0, 0, 0), hour, "1")), Progress{0ms, 3600000ms, 0, kReadAt}},
        {"a negative part counts against the others", music(position(time(0, 1, -1, 0), hour, "1")),
         Progress{59000ms, 3600000ms, 1, kReadAt}},
        {"60 minutes are no minutes", music(position(time(0, 60, 0, 0), hour, "1")), std::nullopt},
        {"an hour count beyond all reason tells no position",
         music(position(R"({"hours":1e300,"minutes":0,"seconds":0,"milliseconds":0})", hour, "1")),
         std::nullopt},
        {"a speed that is no number tells no position",
         music(position(time(0, 0, 1, 0), hour, R"("fast")")), std::nullopt},
        {"a result that is no object tells no position", music(R"("result":[])"), std::nullopt},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const KodiReading reading = readKodiReply(okReply(row.body), target(), kReadAt);
            CHECK(reading.problem == "");
            REQUIRE(reading.nowPlaying);
            if (!row.expected) {
                CHECK_FALSE(reading.nowPlaying->progress);
                continue;
            }
            REQUIRE(reading.nowPlaying->progress);
            const Progress &progress = *reading.nowPlaying->progress;
            CHECK(progress.position == row.expected->position);
            CHECK(progress.duration == row.expected->duration);
            CHECK(progress.rate == row.expected->rate);
            CHECK(progress.at == kReadAt);
        }
    }
}

TEST_CASE("an answer that is no result shows the product name and says why")
{
    const std::string deepNesting = std::string(100000, '[') + std::string(100000, ']');
    const struct
    {
        const char *name;
        std::string host;
        HttpReply reply;
        std::string problem;
    } rows[] = {
        {"401 without credentials: where they go", "mediabox", okReply("", 401),
         "Kodi at mediabox:8080 asks for a user name and password: type them before the host, "
         "as user:password@mediabox"},
        {"401 with credentials: they are wrong", "kodi:s3cr3t@mediabox", okReply("", 401),
         "Kodi at mediabox:8080 did not accept the user name and password typed before the host "
         "(user:password@host)"},
        {"another HTTP status", "kodi:s3cr3t@mediabox",
         okReply("<html><head><title>File not found</title></head></html>", 404),
         "Kodi at mediabox:8080 answered with HTTP status 404 instead of a JSON-RPC result"},
        {"a reply without a status line", "kodi:s3cr3t@mediabox", okReply(batch("{}"), 0),
         "Kodi at mediabox:8080 sent a reply that is not HTTP"},
        {"a JSON-RPC error in the batch", "kodi:s3cr3t@mediabox",
         okReply(R"([{"error":{"code":-32601,"message":"Method not found."},"id":1,)"
                 R"("jsonrpc":"2.0"},{"id":2,"jsonrpc":"2.0","result":{}}])"),
         "Kodi at mediabox:8080 answered with a JSON-RPC error -32601: Method not found."},
        {"a JSON-RPC error for the whole batch", "kodi:s3cr3t@mediabox",
         okReply(R"({"error":{"code":-32700,"message":"Parse error."},"id":null,"jsonrpc":"2.0"})"),
         "Kodi at mediabox:8080 answered with a JSON-RPC error -32700: Parse error."},
        {"an error message from the wire is cut to one short printable line",
         "kodi:s3cr3t@mediabox",
         okReply(R"({"error":{"code":1,"message":"two\nlines\u001b[31m)" + std::string(200, 'x') +
                 R"("}})"),
         "Kodi at mediabox:8080 answered with a JSON-RPC error 1: two?lines?[31m" +
             std::string(86, 'x') + "..."},
        {"an error that is no object", "kodi:s3cr3t@mediabox", okReply(R"({"error":"no"})"),
         "Kodi at mediabox:8080 answered with a JSON-RPC error"},
        {"a body that is not JSON", "kodi:s3cr3t@mediabox", okReply("<html>Kodi</html>"),
         "Kodi at mediabox:8080 sent a reply that is not JSON"},
        {"an empty body", "kodi:s3cr3t@mediabox", okReply(""),
         "Kodi at mediabox:8080 sent a reply that is not JSON"},
        {"truncated JSON", "kodi:s3cr3t@mediabox", okReply(fixture("song.json").substr(0, 120)),
         "Kodi at mediabox:8080 sent a reply that is not JSON"},
        {"JSON followed by more bytes", "kodi:s3cr3t@mediabox",
         okReply(fixture("song.json") + fixture("song.json")),
         "Kodi at mediabox:8080 sent a reply that is not JSON"},
        {"a string that is not UTF-8", "kodi:s3cr3t@mediabox",
         okReply(batch("{\"MusicPlayer.Title\":\"\xff\xfe\"}")),
         "Kodi at mediabox:8080 sent a reply that is not JSON"},
        {"nesting far deeper than any answer", "kodi:s3cr3t@mediabox", okReply(deepNesting),
         "Kodi at mediabox:8080 sent JSON that is not the answer asked for"},
        {"a number where a label's text belongs", "kodi:s3cr3t@mediabox",
         okReply(batch(R"({"MusicPlayer.Title":42})")),
         "Kodi at mediabox:8080 sent JSON that is not the answer asked for"},
        {"a text where the paused state belongs", "kodi:s3cr3t@mediabox",
         okReply(batch(R"({"MusicPlayer.Title":"Song"})", R"({"Player.Paused":"no"})")),
         "Kodi at mediabox:8080 sent JSON that is not the answer asked for"},
        {"one answer of the two", "kodi:s3cr3t@mediabox",
         okReply(R"([{"id":1,"jsonrpc":"2.0","result":{"MusicPlayer.Title":"Song"}}])"),
         "Kodi at mediabox:8080 sent JSON that is not the answer asked for"},
        {"the same answer twice", "kodi:s3cr3t@mediabox",
         okReply(R"([{"id":1,"result":{}},{"id":1,"result":{}},{"id":2,"result":{}}])"),
         "Kodi at mediabox:8080 sent JSON that is not the answer asked for"},
        {"an answer to a question not asked", "kodi:s3cr3t@mediabox",
         okReply(R"([{"id":1,"result":{}},{"id":2,"result":{}},{"id":9,"result":{}}])"),
         "Kodi at mediabox:8080 sent JSON that is not the answer asked for"},
        {"an answer without its id", "kodi:s3cr3t@mediabox",
         okReply(R"([{"result":{}},{"id":2,"result":{}}])"),
         "Kodi at mediabox:8080 sent JSON that is not the answer asked for"},
        {"a result that is no object", "kodi:s3cr3t@mediabox",
         okReply(R"([{"id":1,"result":"OK"},{"id":2,"result":{}}])"),
         "Kodi at mediabox:8080 sent JSON that is not the answer asked for"},
        {"one answer instead of the batch", "kodi:s3cr3t@mediabox",
         okReply(R"({"id":1,"jsonrpc":"2.0","result":"pong"})"),
         "Kodi at mediabox:8080 sent JSON that is not the answer asked for"},
        {"an IPv6 host keeps its brackets", "kodi:s3cr3t@[fe80::1]", okReply("", 500),
         "Kodi at [fe80::1]:8080 answered with HTTP status 500 instead of a JSON-RPC result"},
        {"an IPv6 host keeps its brackets where the credentials go", "[fe80::1]", okReply("", 401),
         "Kodi at [fe80::1]:8080 asks for a user name and password: type them before the host, "
         "as user:password@[fe80::1]"},
        {"a control character in the host does not break the line", "media\nbox", okReply("", 401),
         "Kodi at media?box:8080 asks for a user name and password: type them before the host, "
         "as user:password@media?box"},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const KodiReading reading = readKodiReply(row.reply, target(row.host), kReadAt);
            REQUIRE(reading.nowPlaying);
            checkNowPlaying(*reading.nowPlaying, NowPlaying{});
            CHECK(reading.problem == row.problem);
        }
    }
}

TEST_CASE("a failed exchange keeps what stands and says why")
{
    const struct
    {
        const char *name;
        ExchangeStatus status;
        std::string problem;
    } rows[] = {
        {"no such host", ExchangeStatus::HostNotFound,
         "Kodi at mediabox:8080 cannot be asked: no host of that name was found"},
        {"refused: the web server is off", ExchangeStatus::Refused,
         "Kodi at mediabox:8080 refused the connection: in Kodi, Settings, Services, Control, turn "
         "on \"Allow remote control via HTTP\", and check that the port is the one shown there"},
        {"no connection in time", ExchangeStatus::ConnectTimedOut,
         "Kodi at mediabox:8080 did not take the connection in time"},
        {"silent", ExchangeStatus::Silent,
         "Kodi at mediabox:8080 stopped answering before its reply was complete"},
        {"broken", ExchangeStatus::Broken,
         "Kodi at mediabox:8080 sent a reply that is cut short, not HTTP, or too large"},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const KodiReading reading = readKodiReply({row.status, 0, ""}, target(), kReadAt);
            CHECK_FALSE(reading.nowPlaying);
            CHECK(reading.problem == row.problem);
        }
    }
}

TEST_CASE("the cycle asks the media center whose window it finds")
{
    const std::string kodiSong = fixture("song.json");
    LoopbackPeer peer([&](int, const std::string &request) {
        return LoopbackPeer::Answer{
            request.starts_with("POST")
                ? withStatus("HTTP/1.1 200 OK", kodiSong)
                : "HTTP/1.0 200 OK\r\n\r\n<li>Artist:Band\n<li>Title:Song\n"};
    });
    const struct
    {
        const char *name;
        MediaCenter running;
        const char *requestStart; // empty when nothing may be asked
        const char *text;
    } rows[] = {
        {"XBMC only: its page", MediaCenter::Xbmc, "GET /xbmcCmds/xbmcHttp", "Band - Song"},
        {"Kodi only: its JSON-RPC interface", MediaCenter::Kodi, "POST /jsonrpc HTTP/1.0\r\n",
         "Ane Brun - Gr\xc3\xb6\xc3\x9f"
         "er als die Nacht"},
        {"neither: nothing is asked", MediaCenter::None, "", "Quillcast"},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            FakeProbe probe(row.running);
            const CycleOutcome outcome =
                SyncCycle(probe, patientLimits()).run("127.0.0.1", peer.portText());
            REQUIRE(outcome.nowPlaying);
            CHECK(outcome.nowPlaying->text == row.text);
            CHECK(outcome.problem == "");
            CHECK(probe.calls == 1);
            const std::vector<std::string> requests = peer.requests();
            if (std::string_view(row.requestStart).empty()) {
                CHECK(requests.empty());
            } else {
                REQUIRE(requests.size() == 1);
                CHECK(requests.front().starts_with(row.requestStart));
            }
        }
    }
}

TEST_CASE("the cycle with Kodi: Kodi's own request, and what its refusals leave")
{
    FakeProbe probe(MediaCenter::Kodi);
    const SyncCycle cycle(probe, patientLimits());

    SUBCASE("the request reaches Kodi's web server byte for byte")
    {
        LoopbackPeer peer(
            LoopbackPeer::Answer{withStatus("HTTP/1.1 200 OK", fixture("song.json"))});
        const std::string host = "kodi:s3cr3t@127.0.0.1";
        cycle.run(host, peer.portText());
        REQUIRE(peer.requests().size() == 1);
        CHECK(peer.requests().front() == kodiRequestBytes(target(host, peer.portText())));
    }
    SUBCASE("Kodi's 401 shows the product name and says why")
    {
        // Kodi 20's answer to a wrong or missing password, byte for byte.
        LoopbackPeer peer(LoopbackPeer::Answer{
            "HTTP/1.1 401 Unauthorized\r\nDate: Tue, 15 Dec 2026 09:03:36 GMT\r\n"
            "Connection: close\r\nWWW-Authenticate: Basic realm=\"Kodi\"\r\n"
            "Content-Length: 0\r\n\r\n"});
        const CycleOutcome outcome = cycle.run("kodi:wrong@127.0.0.1", peer.portText());
        REQUIRE(outcome.nowPlaying);
        CHECK(outcome.nowPlaying->text == "Quillcast");
        CHECK(outcome.problem == "Kodi at 127.0.0.1:" + peer.portText() +
                                     " did not accept the user name and password typed before "
                                     "the host (user:password@host)");
    }
    SUBCASE("a refused connection keeps what stands and says why")
    {
        const RefusingPort refusing;
        const CycleOutcome outcome = cycle.run("127.0.0.1", refusing.portText());
        CHECK_FALSE(outcome.nowPlaying);
        CHECK(outcome.problem.starts_with("Kodi at 127.0.0.1:" + refusing.portText() +
                                          " refused the connection"));
    }
    SUBCASE("a reply over the cap keeps what stands")
    {
        LoopbackPeer peer(LoopbackPeer::Answer{withStatus(
            "HTTP/1.1 200 OK",
            batch(R"({"MusicPlayer.Title":")" + std::string(1024 * 1024, 'x') + R"("})"))});
        const CycleOutcome outcome = cycle.run("127.0.0.1", peer.portText());
        CHECK_FALSE(outcome.nowPlaying);
        CHECK(outcome.problem.ends_with("sent a reply that is cut short, not HTTP, or too large"));
    }
}

TEST_CASE("no reason told names the password")
{
    const std::string password = "s3cr3t-p%40ss";
    const HttpReply replies[] = {
        {ExchangeStatus::HostNotFound, 0, ""},
        {ExchangeStatus::Refused, 0, ""},
        {ExchangeStatus::ConnectTimedOut, 0, ""},
        {ExchangeStatus::Silent, 0, ""},
        {ExchangeStatus::Broken, 0, ""},
        okReply("", 401),
        okReply("", 403),
        okReply("not json"),
        okReply(R"({"error":{"code":-1,"message":"s3cr3t-p@ss"}})"),
        okReply("[]"),
    };
    KodiAlbums albums;
    for (const HttpReply &reply : replies) {
        for (const char *host : {"kodi:", ":", "https://kodi:"}) {
            const std::string hostText = std::string(host) + password + "@htpc";
            const std::optional<HttpTarget> parsed = kodiTarget(hostText, "8080");
            const std::string problem = parsed ? readKodiReply(reply, *parsed, kReadAt).problem
                                               : askKodi(hostText, "8080", {}, albums).problem;
            CAPTURE(problem);
            CHECK_FALSE(problem.empty());
            CHECK(problem.find("s3cr3t") == std::string::npos);
        }
    }
}

TEST_CASE("each reason is told once, until it changes")
{
    const struct
    {
        const char *name;
        std::vector<std::string> problems; // one per cycle
        std::vector<std::string> lines;    // written to standard error
    } rows[] = {
        {"nothing to tell", {"", "", ""}, {}},
        {"a reason that stands is told once", {"A", "A", "A"}, {"quillcast: A"}},
        {"a new reason is told", {"A", "B", "B"}, {"quillcast: A", "quillcast: B"}},
        {"a reason that comes back after a good cycle is told again",
         {"A", "", "", "A"},
         {"quillcast: A", "quillcast: A"}},
        {"a reason that comes back after another is told again",
         {"A", "B", "A"},
         {"quillcast: A", "quillcast: B", "quillcast: A"}},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            ProblemLog log;
            std::vector<std::string> written;
            for (const std::string &problem : row.problems) {
                if (const std::optional<std::string> line = log.lineFor(problem))
                    written.push_back(*line);
            }
            CHECK(written == row.lines);
        }
    }
}

// The words of Kodi's reason that tell how the row's exchange ended, or, when it ended well,
// what was wrong with the reply, which no row makes Kodi's answer.
std::string_view reasonOf(const HostilePeer &row)
{
    switch (row.expectedStatus) {
    case ExchangeStatus::Ok:
        return row.expectedHttpStatus == 0 ? "sent a reply that is not HTTP"
                                           : "sent a reply that is not JSON";
    case ExchangeStatus::EncryptedScheme:
        return "over https";
    case ExchangeStatus::HostNotFound:
        return "no host of that name";
    case ExchangeStatus::Refused:
        return "refused the connection";
    case ExchangeStatus::ConnectTimedOut:
        return "did not take the connection in time";
    case ExchangeStatus::Broken:
        return "sent a reply that is cut short, not HTTP, or too large";
    case ExchangeStatus::Silent:
        return "stopped answering before its reply was complete";
    case ExchangeStatus::Overran:
        return "did not finish its reply in time";
    case ExchangeStatus::Interrupted:
        return "was not asked to the end";
    }
    return "(no such status)";
}

TEST_CASE("Kodi's exchange and cycle with hostile peers")
{
    const std::string goodReply = withStatus("HTTP/1.1 200 OK", fixture("several-artists.json"));
    for (const HostilePeer &row : hostilePeers()) {
        SUBCASE(row.name.c_str())
        {
            HostileStage stage(row, goodReply);
            FakeProbe probe(MediaCenter::Kodi);
            const SyncCycle cycle(probe, {{}, ExchangeLimits{std::nullopt, row.waitLimit}});

            // Whatever the peer sent, no row tells what plays: none of them is Kodi's answer.
            const Stopwatch stopwatch;
            const CycleOutcome outcome = cycle.run(stage.host(), stage.port());
            CHECK(stopwatch.elapsed() <= row.waitLimit + kWakeUpSlack);
            CAPTURE(outcome.problem);
            CHECK(outcome.problem.find(reasonOf(row)) != std::string::npos);
            if (row.expectedStatus == ExchangeStatus::Ok) {
                REQUIRE(outcome.nowPlaying);
                CHECK(outcome.nowPlaying->text == "Quillcast");
            } else {
                CHECK_FALSE(outcome.nowPlaying);
            }

            // Nothing of the broken exchange lingers: the same peer is served normally next time.
            const CycleOutcome next = cycle.run("127.0.0.1", stage.peer().portText());
            REQUIRE(next.nowPlaying);
            CHECK(next.nowPlaying->text == "Queen & David Bowie - Under Pressure");
            CHECK(next.problem == "");
        }
    }
}

namespace {

constexpr const char *kRelease = "1e0eee38-a9f6-49bf-84d0-45d0647799af";
constexpr const char *kGroup = "a6a4f0e2-8b44-3d8e-a7a1-6f3fbe9c8d21";

// Kodi's answer to the batch with a song playing, and Player.GetItem's answer as given.
std::string songWithItem(std::string_view itemAnswer)
{
    std::string body = batch(R"({"MusicPlayer.Artist":"Band","MusicPlayer.Title":"Song"})");
    body.pop_back();
    return body + "," + std::string(itemAnswer) + "]";
}

std::string itemResult(std::string_view item)
{
    return R"({"id":5,"jsonrpc":"2.0","result":{"item":)" + std::string(item) + "}}";
}

} // namespace

TEST_CASE("the MusicBrainz ids of the song that plays, from Player.GetItem")
{
    const std::string ids = std::string(R"("musicbrainzalbumid":")") + kRelease +
                            R"(","musicbrainzreleasegroupid":")" + kGroup + '"';
    const struct
    {
        const char *name;
        std::string answer;
        std::string release;
        std::string group;
        std::optional<long long> libraryAlbum;
    } rows[] = {
        {"a song played by its path: the ids of its tags",
         songWithItem(itemResult(R"({"albumid":-1,"type":"song",)" + ids + "}")), kRelease, kGroup,
         std::nullopt},
        {"a song of the library: no ids, and its album to ask",
         songWithItem(itemResult(R"({"albumid":3,"musicbrainzalbumid":"",)"
                                 R"("musicbrainzreleasegroupid":"","type":"song"})")),
         "", "", 3},
        {"a song of the library whose own tags name the release: no need to ask",
         songWithItem(itemResult(R"({"albumid":3,"type":"song",)" + ids + "}")), kRelease, kGroup,
         std::nullopt},
        {"ids that are not texts are no ids",
         songWithItem(itemResult(R"({"albumid":-1,"musicbrainzalbumid":["x"],)"
                                 R"("musicbrainzreleasegroupid":7})")),
         "", "", std::nullopt},
        {"an album id that is no number is no album",
         songWithItem(itemResult(R"({"albumid":"3"})")), "", "", std::nullopt},
        {"an error for the item hides nothing that plays",
         songWithItem(R"({"error":{"code":-32100,"message":"Failed to execute method."},"id":5,)"
                      R"("jsonrpc":"2.0"})"),
         "", "", std::nullopt},
        {"an answer without an item", songWithItem(R"({"id":5,"jsonrpc":"2.0","result":{}})"), "",
         "", std::nullopt},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const KodiReading reading = readKodiReply(okReply(row.answer), target(), kReadAt);
            REQUIRE(reading.nowPlaying);
            CHECK(reading.problem.empty());
            CHECK(reading.nowPlaying->text == "Band - Song");
            CHECK(reading.nowPlaying->musicBrainz.release == row.release);
            CHECK(reading.nowPlaying->musicBrainz.releaseGroup == row.group);
            CHECK(reading.libraryAlbum == row.libraryAlbum);
        }
    }
    // A film names no album, whatever the music player says.
    const KodiReading film =
        readKodiReply(okReply(R"([{"id":1,"result":{"VideoPlayer.Title":"Film"}},)"
                              R"({"id":2,"result":{"Player.Paused":false}},)"
                              R"({"id":7,"result":{"item":{"type":"movie"}}},)" +
                              itemResult(R"({"albumid":3,"musicbrainzalbumid":""})") + "]"),
                      target(), kReadAt);
    REQUIRE(film.nowPlaying);
    CHECK(film.nowPlaying->kind == ItemKind::Film);
    CHECK_FALSE(film.libraryAlbum);
}

TEST_CASE("the web server: a song of the library costs one more POST, for its album, once")
{
    const std::string librarySong = withStatus(
        "HTTP/1.1 200 OK", songWithItem(itemResult(R"({"albumid":3,"musicbrainzalbumid":"",)"
                                                   R"("musicbrainzreleasegroupid":""})")));
    const std::string album =
        withStatus("HTTP/1.1 200 OK",
                   std::string(R"([{"id":6,"jsonrpc":"2.0","result":{"albumdetails":{)"
                               R"("musicbrainzalbumid":")") +
                       kRelease + R"(","musicbrainzreleasegroupid":")" + kGroup + R"("}}}])");
    LoopbackPeer peer([&](int, const std::string &request) {
        const bool askingAlbum = request.find("AudioLibrary.GetAlbumDetails") != std::string::npos;
        return LoopbackPeer::Answer{askingAlbum ? album : librarySong};
    });
    KodiAlbums albums;
    for (int cycle = 0; cycle < 3; ++cycle) {
        CAPTURE(cycle);
        const KodiReading reading = askKodi("127.0.0.1", peer.portText(), {}, albums);
        REQUIRE(reading.nowPlaying);
        CHECK(reading.nowPlaying->musicBrainz.release == kRelease);
        CHECK(reading.nowPlaying->musicBrainz.releaseGroup == kGroup);
    }
    const std::vector<std::string> requests = peer.requests();
    REQUIRE(requests.size() == 4);
    const HttpTarget local = *kodiTarget("127.0.0.1", peer.portText());
    CHECK(requests[0] == kodiRequestBytes(local));
    CHECK(requests[1] == kodiRequestBytes(local, kodiAlbumRequest(3)));
    CHECK(requests[2] == kodiRequestBytes(local));
    CHECK(requests[3] == kodiRequestBytes(local));
    CHECK(kodiAlbumRequest(3) ==
          R"([{"jsonrpc":"2.0","id":6,"method":"AudioLibrary.GetAlbumDetails","params":)"
          R"({"albumid":3,"properties":["musicbrainzalbumid","musicbrainzreleasegroupid"]}}])");
}

TEST_CASE("the album's ids: each Kodi's own, and the last album's alone")
{
    KodiAlbums albums;
    CHECK_FALSE(albums.known("Kodi at a:1", 3));
    albums.keep("Kodi at a:1", 3, {"r", "g"});
    REQUIRE(albums.known("Kodi at a:1", 3));
    CHECK(*albums.known("Kodi at a:1", 3) == MusicBrainzIds{"r", "g"});
    CHECK_FALSE(albums.known("Kodi at b:1", 3));
    CHECK_FALSE(albums.known("Kodi at a:1", 4));
    albums.keep("Kodi at a:1", 4, {});
    CHECK_FALSE(albums.known("Kodi at a:1", 3));
}
