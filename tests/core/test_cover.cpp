// The cover picture: the names Kodi gives pictures, the files read on this computer, the
// download from Kodi's web server, and finding each item's picture once.

#include "core/cover.h"
#include "core/kodirpc.h"

#include "kodiimagename.h"
#include "loopbackpeer.h"
#include "printing.h"
#include "refusingport.h"
#include "silentport.h"
#include "stopwatch.h"
#include "temporaryfolder.h"

#include <doctest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace doctest {

// doctest prints the values of a failed check through StringMaker; with this specialisation a
// failed row shows both pictures in words. It has to come before the first check that compares
// such values.
template <> struct StringMaker<std::optional<LocalPicture>>
{
    static String convert(const std::optional<LocalPicture> &picture)
    {
        if (!picture)
            return "none";
        // The kind is printed as well as the path, since two pictures can share a path and still
        // differ: one is the file itself, the other lies inside it.
        return String(picture->kind == LocalPicture::Kind::File ? "file " : "embedded in ") +
               printing::quoted(picture->path).c_str();
    }
};

} // namespace doctest

namespace {

// A limit kept ends the download at the limit, not before it, but for a timer's rounding.
constexpr auto kEarlyMargin = 100ms;

// A picture as Kodi's web server serves one: JPEG, with bytes that text handling would spoil.
const std::string kJpeg = "\xff\xd8\xff\xe0\0\x10JFIF\0\r\n\r\n\x80\xff\xd9"s;

// The host may carry credentials before an @, as one row below does. A host or port that
// kodiTarget does not accept ends the test here, before an empty optional is read.
HttpTarget webServer(const std::string &host, const std::string &port)
{
    const std::optional<HttpTarget> target = kodiTarget(host, port);
    REQUIRE(target);
    return *target;
}

// The peer picks the port, so it has to exist before this is called. The first limit bounds the
// connect and the second the wait for a reply, as the test of the limits below shows.
CoverSource kodiAt(const LoopbackPeer &peer, const std::string &host = "localhost")
{
    return CoverFromKodiWebServer{webServer(host, peer.portText()), {2s, 2s}};
}

// A playing song whose art is the name under test. The playback is set because a plain
// NowPlaying{} is what the rows use for nothing playing.
NowPlaying songWithArt(std::string art, std::string file = "/music/song.flac")
{
    NowPlaying playing;
    playing.text = "Band - Song";
    playing.title = "Song";
    playing.artists = {"Band"};
    playing.file = std::move(file);
    playing.art = std::move(art);
    playing.playback = Playback::Playing;
    return playing;
}

// Text for a failed check. Only the first 40 bytes are quoted, followed by the full size, because
// some pictures here are 10 MiB long; a null pointer reads as "no cover".
std::string shown(const std::shared_ptr<const std::string> &cover)
{
    return cover ? printing::quoted(cover->substr(0, 40)) + " (" + std::to_string(cover->size()) +
                       " bytes)"
                 : "no cover";
}

} // namespace

TEST_CASE("what a picture's name in Kodi points at on this computer")
{
    using Kind = LocalPicture::Kind;
    // A row that leaves out its last columns expects none there: members without an initialiser
    // start as an empty optional. So the first rows expect a picture on POSIX and none on Windows,
    // the Windows paths the reverse, and the rows from the URL on expect none on either system.
    const struct
    {
        const char *name;
        std::string art;
        std::optional<LocalPicture> posix;
        std::optional<LocalPicture> windows;
    } rows[] = {
        {"a picture file", "image://%2fmusic%2fcover.jpg/",
         LocalPicture{Kind::File, "/music/cover.jpg"}},
        {"the picture inside a song", "image://music@%2fmusic%2fsong.flac/",
         LocalPicture{Kind::EmbeddedIn, "/music/song.flac"}},
        {"escapes in capitals", "image://%2Fmusic%2FCover.jpg/",
         LocalPicture{Kind::File, "/music/Cover.jpg"}},
        {"an escaped percent sign and blank", "image://%2fa%20b%2525.jpg/",
         LocalPicture{Kind::File, "/a b%25.jpg"}},
        {"UTF-8 bytes", "image://%2fBj%c3%b6rk%2ff.jpg/",
         LocalPicture{Kind::File, "/Bj\xc3\xb6rk/f.jpg"}},
        {"a percent sign without two hex digits stays", "image://%2fa%zz%2.jpg/",
         LocalPicture{Kind::File, "/a%zz%2.jpg"}},
        {"the options after the path are not part of it",
         "image://%2fmusic%2fcover.jpg/transform?size=thumb",
         LocalPicture{Kind::File, "/music/cover.jpg"}},
        {"a Windows path", "image://C%3a%5cMusic%5ccover.jpg/", std::nullopt,
         LocalPicture{Kind::File, "C:\\Music\\cover.jpg"}},
        {"a Windows song", "image://music@D%3a%5cM%5csong.mp3/", std::nullopt,
         LocalPicture{Kind::EmbeddedIn, "D:\\M\\song.mp3"}},
        {"a Windows share", "image://%5c%5cnas%5cmusic%5ccover.jpg/", std::nullopt,
         LocalPicture{Kind::File, "\\\\nas\\music\\cover.jpg"}},
        {"a URL", "image://http%3a%2f%2fart.example%2fa.jpg/"},
        {"a share as Kodi's URL", "image://smb%3a%2f%2fnas%2fmusic%2fcover.jpg/"},
        {"a path of Kodi's own", "image://special%3a%2f%2fprofile%2fa.jpg/"},
        {"a picture Kodi makes of a video", "image://video@%2fmovies%2fa.mkv/"},
        {"a picture made from another picture",
         "image://image%3a%2f%2f%252fmusic%252fcover.jpg%2f/transform?size=thumb"},
        {"a relative path", "image://music%2fcover.jpg/"},
        {"the skin's stand-in", "DefaultAlbumCover.png"},
        {"a bare path is no name of this kind", "/music/cover.jpg"},
        {"no slash after the path", "image://%2fmusic%2fcover.jpg"},
        {"nothing after the scheme", "image://"},
        {"the scheme in capitals", "IMAGE://%2fmusic%2fcover.jpg/"},
        {"nothing", ""},
    };
    for (const auto &row : rows) {
        // INFO is printed only when a check fails, and it is what tells which row failed.
        INFO(row.name);
#ifdef _WIN32
        // The column is chosen when the test is built. Every row runs on both systems, so a
        // Windows path is also checked to give nothing on POSIX, and the other way round.
        CHECK(localPictureOf(row.art) == row.windows);
#else
        CHECK(localPictureOf(row.art) == row.posix);
#endif
    }
}

// Kodi's name already holds escapes, and it is escaped once more as a whole to fit into one part
// of the request's path. The "%2f" within it becomes "%252f", so the server gets the name back
// exactly after decoding once.
TEST_CASE("the picture is asked of Kodi's web server by its whole name, escaped")
{
    const struct
    {
        const char *name;
        std::string host;
        std::string art;
        // New escapes are written in capitals while the name's own keep their case: the colon
        // after "image" becomes "%3A", but "%3a" inside the name becomes "%253a". The characters -
        // . _ ~ stay as they are.
        std::string requestLine;
        // The text brings its own line end, so an empty one adds nothing to the request, not even
        // an empty line that would end the headers early. The credentials go here and are left out
        // of the Host line.
        std::string authorization;
    } rows[] = {
        {"the picture inside a song, with credentials", "kodi:s3cr3t@localhost",
         "image://music@%2fmusic%2fBj%c3%b6rk%20-%20J%c3%b3ga.flac/",
         "GET /image/image%3A%2F%2Fmusic%40%252fmusic%252fBj%25c3%25b6rk%2520-%2520J%25c3%25b3ga."
         "flac%2F HTTP/1.0",
         "Authorization: Basic a29kaTpzM2NyM3Q=\r\n"},
        {"a picture with options, without credentials", "localhost",
         "image://http%3a%2f%2fa.example%2fx.jpg/transform?size=thumb&a=b~c_d",
         "GET /image/image%3A%2F%2Fhttp%253a%252f%252fa.example%252fx.jpg%2Ftransform%3Fsize%3D"
         "thumb%26a%3Db~c_d HTTP/1.0",
         ""},
        {"a path as Kodi names a picture of the library", "localhost", "/music/a b/folder.jpg",
         "GET /image/%2Fmusic%2Fa%20b%2Ffolder.jpg HTTP/1.0", ""},
    };
    for (const auto &row : rows) {
        INFO(row.name);
        // A new peer for each row, so that its list of requests holds this row's alone. The reply
        // tells no length, which means the picture runs to the end of the connection.
        LoopbackPeer peer(LoopbackPeer::Answer{"HTTP/1.0 200 OK\r\n\r\n" + kJpeg});
        const std::shared_ptr<const std::string> cover =
            findCover(songWithArt(row.art), kodiAt(peer, row.host));
        // Comparing the whole list checks three things at once: one request was made, its lines
        // are in this order, and no further header was sent.
        CHECK(peer.requests() ==
              std::vector<std::string>{row.requestLine + "\r\nHost: localhost:" + peer.portText() +
                                       "\r\n" + row.authorization + "\r\n"});
        // Ends the test on a null pointer, which the next line would otherwise read through.
        REQUIRE(cover);
        CHECK(*cover == kJpeg);
    }
}

TEST_CASE("what Kodi's web server answers for a picture")
{
    // The limit counts the headers too: "HTTP/1.0 200 OK" and two line ends are 19 bytes, so the
    // largest reply that passes carries a picture of kCoverCap - 19 bytes. The chunked row writes
    // its size as A00000, which is 10485760 in hex; that number has to change along with
    // kCoverCap.
    const std::string cap(kCoverCap, 'x');
    const std::string overCap = cap + 'x';
    // The length is taken from the body, so these replies are well formed and only their status or
    // size decides. The row that is cut short writes its own header instead: it promises 100 bytes
    // and sends the 18 of kJpeg.
    const auto fixedLength = [](std::string_view status, const std::string &body) {
        return "HTTP/1.1 " + std::string(status) +
               "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
    const struct
    {
        const char *name;
        // A reply with a zero byte needs the s suffix, or the string would end at that byte. The
        // second chunk of the chunked row is such a case: its 3 bytes are zero, CR and LF, so a
        // reader that looked for line ends instead of counting would lose them.
        std::string reply;
        // Left out where no picture may come back. The 500 row carries a good JPEG, which shows
        // that the status is enough to refuse it.
        std::optional<std::string> cover;
        bool endless = false; // the reply is sent again and again until the client closes
    } rows[] = {
        {"the picture, byte for byte", fixedLength("200 OK", kJpeg), kJpeg},
        {"the picture, in chunks",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n\xff\xd8\xff\xe0\r\n"
         "3\r\n\0\r\n\r\n0\r\n\r\n"s,
         "\xff\xd8\xff\xe0\0\r\n"s},
        {"no picture for a song outside Kodi's media sources: 404",
         fixedLength("404 Not Found", "<html>File not found</html>")},
        {"credentials refused", fixedLength("401 Unauthorized", "")},
        {"an error of the server", fixedLength("500 Internal Server Error", kJpeg)},
        {"an empty picture", fixedLength("200 OK", "")},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + kJpeg},
        {"not HTTP", kJpeg},
        {"a reply of 10 MiB with its headers", "HTTP/1.0 200 OK\r\n\r\n" + cap.substr(19),
         cap.substr(19)},
        {"a picture over 10 MiB, its length told", fixedLength("200 OK", overCap)},
        {"a picture over 10 MiB, to the end of the connection",
         "HTTP/1.0 200 OK\r\n\r\n" + overCap},
        {"a picture over 10 MiB, in chunks",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string("A00000\r\n") + cap +
             "\r\n1\r\nx\r\n0\r\n\r\n"},
        {"a reply without end over 10 MiB", "HTTP/1.0 200 OK\r\n\r\nxxxxxxxxxxxxxxxx", std::nullopt,
         true},
    };
    for (const auto &row : rows) {
        INFO(row.name);
        // With Repeat the reply goes out again and again, its headers becoming part of the body
        // from the second time on. That connection ends only when findCover closes it.
        LoopbackPeer peer(LoopbackPeer::Answer{row.reply, row.endless
                                                              ? LoopbackPeer::Answer::Then::Repeat
                                                              : LoopbackPeer::Answer::Then::Close});
        const std::shared_ptr<const std::string> cover =
            findCover(songWithArt("image://music@%2fmusic%2fsong.flac/"), kodiAt(peer));
        CAPTURE(shown(cover));
        // One request for failures too: a refused, broken or oversized answer is not asked for a
        // second time.
        CHECK(peer.requests().size() == 1);
        // Whether there is a picture is settled before its bytes are compared, so neither the
        // pointer nor the optional is read when empty. A mismatch ends the whole test, and the
        // rows after it do not run.
        REQUIRE(bool(cover) == bool(row.cover));
        if (cover)
            CHECK(*cover == *row.cover);
    }
}

TEST_CASE("no picture is asked for when there is none to ask for")
{
    // One peer serves all the rows, since none of them may reach it. Its list is read once after
    // the loop, where a request from any row would show.
    LoopbackPeer peer(LoopbackPeer::Answer{"HTTP/1.0 200 OK\r\n\r\n" + kJpeg});
    const struct
    {
        const char *name;
        NowPlaying playing;
        CoverSource source;
    } rows[] = {
        {"Kodi names no picture", songWithArt(""), kodiAt(peer)},
        {"nothing plays", NowPlaying{}, kodiAt(peer)},
        {"XBMC serves none", songWithArt("image://music@%2fmusic%2fsong.flac/"), std::monostate{}},
    };
    for (const auto &row : rows) {
        INFO(row.name);
        CHECK(findCover(row.playing, row.source) == nullptr);
    }
    // The peer answers when asked: the empty list is no failure to reach it.
    CHECK(peer.requests().empty());
    CHECK(findCover(songWithArt("image://x/"), kodiAt(peer)) != nullptr);
    CHECK(peer.requests().size() == 1);
}

TEST_CASE("a web server that cannot be reached gives no picture within the limits")
{
    // A port that turns a connection down, in contrast to SilentPort below, where the connect is
    // never answered.
    RefusingPort refusing;
    const auto started = std::chrono::steady_clock::now();
    CHECK(findCover(songWithArt("image://music@%2fa.flac/"),
                    CoverFromKodiWebServer{webServer("localhost", refusing.portText()),
                                           {2s, 2s}}) == nullptr);
    // Each limit is 2 s, so an end before that shows that the refusal itself stopped the attempt
    // and no timer had to run out.
    CHECK(std::chrono::steady_clock::now() - started < 2s);
}

TEST_CASE("the download of a picture keeps to its limits, and to no shorter ones")
{
    const SilentPort silent;
    // Zero is no port one can connect to. Without this check the first row could fail at once and
    // seem to break the lower bound on its time.
    REQUIRE(silent.port() != 0);
    // It accepts the connection, sends nothing and keeps it open, so only a limit on the client's
    // side can end the exchange. Two rows use it.
    LoopbackPeer holding(LoopbackPeer::Answer{"", LoopbackPeer::Answer::Then::HoldOpen});
    const struct
    {
        const char *name;
        std::string port;
        // In order: the connect, the wait for an answer, and, where given, the whole exchange. The
        // limits not under test are 4 s, so the time taken tells which one ended the download.
        ExchangeLimits limits;
        std::chrono::milliseconds limit; // the one that must end the download
    } rows[] = {
        {"a connect that is never answered", silent.portText(), {1s, 4s}, 1s},
        {"a web server that takes the request and says nothing", holding.portText(), {4s, 1s}, 1s},
        {"a whole exchange shorter than its wait", holding.portText(), {4s, 4s, 1500ms}, 1500ms},
    };
    for (const auto &row : rows) {
        // doctest enters one subcase for each run of the test case, so the two ports above are
        // made anew for each row. Subcases from the same line are told apart by name, so the names
        // in the table have to differ.
        SUBCASE(row.name)
        {
            const Stopwatch stopwatch;
            // The address is given in numbers because "localhost" can stand for an IPv6 and an
            // IPv4 address, and trying both could stretch the time measured.
            CHECK(findCover(songWithArt("image://music@%2fa.flac/"),
                            CoverFromKodiWebServer{webServer("127.0.0.1", row.port), row.limits}) ==
                  nullptr);
            const auto took = stopwatch.elapsed();
            // Both bounds matter: ending too early would cut off a slow server that still keeps to
            // the limits. The last row has to end between 1400 ms and 1500 ms plus kWakeUpSlack.
            CHECK(took >= row.limit - kEarlyMargin);
            CHECK(took <= row.limit + kWakeUpSlack);
        }
    }
}

TEST_CASE("the pictures on this computer, in their order")
{
    // The song is no audio file: the picture inside it is another test's, so these rows hold
    // on systems with and without a tag library.
    const std::string cap(kCoverCap, 'c');
    const struct
    {
        const char *name;
        // The three names are written in the reverse of their rank, so the order in which the
        // files were made cannot be what picks cover.jpg. An entry "cover.jpg/x" turns cover.jpg
        // into a folder.
        std::vector<std::pair<std::string, std::string>> files; // relative path, contents
        std::string art; // "NAMED" stands for Kodi's name of "named.png" in the song's folder
        // The size limit includes its last byte: kCoverCap bytes are taken. With one byte more, as
        // with an empty file or a folder, the search goes on to the next name instead of giving
        // up.
        std::optional<std::string> cover;
    } rows[] = {
        {"cover.jpg beside the song", {{"cover.jpg", "C"}}, "", "C"},
        {"cover.jpg first of the three",
         {{"front.jpg", "R"}, {"folder.jpg", "F"}, {"cover.jpg", "C"}},
         "",
         "C"},
        {"folder.jpg without cover.jpg", {{"front.jpg", "R"}, {"folder.jpg", "F"}}, "", "F"},
        {"front.jpg last", {{"front.jpg", "R"}}, "", "R"},
        {"the picture Kodi names before the ones beside",
         {{"cover.jpg", "C"}, {"art/named.png", "N"}},
         "NAMED",
         "N"},
        {"a picture Kodi names that is not there: the one beside",
         {{"cover.jpg", "C"}},
         "NAMED",
         "C"},
        {"the song's own picture named by Kodi, which holds none: the one beside",
         {{"cover.jpg", "C"}},
         "SONG",
         "C"},
        {"an empty picture is none", {{"cover.jpg", ""}, {"folder.jpg", "F"}}, "", "F"},
        {"a folder named as a picture is none",
         {{"cover.jpg/x", "X"}, {"folder.jpg", "F"}},
         "",
         "F"},
        {"a picture of 10 MiB is taken", {{"cover.jpg", cap}}, "", cap},
        {"a picture over 10 MiB is none", {{"cover.jpg", cap + 'c'}, {"folder.jpg", "F"}}, "", "F"},
        {"a picture named by Kodi over 10 MiB is none",
         {{"art/named.png", cap + 'c'}, {"cover.jpg", "C"}},
         "NAMED",
         "C"},
        {"no picture anywhere", {}, "", std::nullopt},
#ifdef _WIN32
        {"names in other letter case, as Windows finds them", {{"Cover.JPG", "C"}}, "", "C"},
#else
        {"names in other letter case are other files", {{"Cover.JPG", "C"}}, "", std::nullopt},
#endif
    };
    for (const auto &row : rows) {
        INFO(row.name);
        // A new folder for each row, removed with its files, so a picture from the row before
        // cannot be found.
        TemporaryFolder folder;
        // A folder name beyond ASCII: paths go through UTF-8 on every system.
        const fs::path album = folder.path / fs::path(u8"Bj\u00f6rk");
        // The album's folder has to exist before the song is written into it, and the song is
        // written in every row because the names beside it are looked for in its folder.
        fs::create_directory(album);
        writeContents(album / "song.flac", "not audio");
        for (const auto &[name, contents] : row.files) {
            // Makes "art", or "cover.jpg" where that is to be a folder. For a plain name the
            // parent is the album itself, and an existing folder is no error here.
            fs::create_directories((album / name).parent_path());
            writeContents(album / name, contents);
        }
        const std::string song = folder.utf8(album / "song.flac");
        std::string art = row.art;
        // The words in the table are replaced only now because Kodi's name holds the full path,
        // which differs for each temporary folder. "SONG" gives the name of the picture inside the
        // song, the form that starts with "music@".
        if (art == "NAMED")
            art = kodiImageName(folder.utf8(album / "art" / "named.png"));
        else if (art == "SONG")
            art = kodiImageName(song, "music");

        const std::shared_ptr<const std::string> cover =
            findCover(songWithArt(art, song), CoverOnThisComputer{});
        CAPTURE(shown(cover));
        REQUIRE(bool(cover) == bool(row.cover));
        if (cover)
            CHECK(*cover == *row.cover);
    }
}

TEST_CASE("a song that is not on this computer has only the picture Kodi names here")
{
    TemporaryFolder folder;
    writeContents(folder.path / "named.png", "N");
    const std::string named = kodiImageName(folder.utf8("named.png"));
    // The two sources of a picture are independent. The song on a share has no folder to search
    // here, yet the picture named for it is read; the stream and the song from a missing folder
    // name none, and give none without an error.
    const struct
    {
        const char *name;
        NowPlaying playing;
        std::optional<std::string> cover;
    } rows[] = {
        {"a song on a share, a picture named here", songWithArt(named, "smb://nas/song.flac"), "N"},
        {"a stream, no picture named", songWithArt("", "http://radio.example/stream"),
         std::nullopt},
        {"a song whose folder is gone", songWithArt("", folder.utf8("gone/song.flac")),
         std::nullopt},
        {"nothing plays", NowPlaying{}, std::nullopt},
    };
    for (const auto &row : rows) {
        INFO(row.name);
        const std::shared_ptr<const std::string> cover =
            findCover(row.playing, CoverOnThisComputer{});
        CAPTURE(shown(cover));
        REQUIRE(bool(cover) == bool(row.cover));
        if (cover)
            CHECK(*cover == *row.cover);
    }
}

TEST_CASE("each item's picture is found once")
{
    // Declared before the finder, whose function keeps a reference to it and so must not outlive
    // it. Each call adds the file it was asked for, so the list is the full record of searches.
    std::vector<std::string> asked;
    CoverFinder finder([&asked](const NowPlaying &playing, const CoverSource &) {
        asked.push_back(playing.file);
        // Each search makes a new string, so two equal pointers mean a remembered answer, while
        // equal text alone would not.
        return std::make_shared<const std::string>("picture of " + playing.file);
    });
    const CoverSource here = CoverOnThisComputer{};
    NowPlaying song = songWithArt("image://music@%2fa.flac/", "/a.flac");

    // This pointer is held to the end of the test, so its address cannot be given to a later
    // picture and the comparisons of pointers below stay meaningful.
    const std::shared_ptr<const std::string> first = finder.coverOf(song, here);
    REQUIRE(first);
    CHECK(*first == "picture of /a.flac");

    // The same item paused, or a stream naming its next song: the same picture, not asked again.
    NowPlaying paused = song;
    // Playback, title and text are changed without changing what the finder goes by. If they
    // counted, each pause and each new song of a stream would start another search.
    paused.playback = Playback::Paused;
    NowPlaying retitled = song;
    retitled.title = "Next";
    retitled.text = "Band - Next";
    CHECK(finder.coverOf(paused, here) == first);
    CHECK(finder.coverOf(retitled, here) == first);
    CHECK(asked == std::vector<std::string>{"/a.flac"});

    // Another file, another picture name, another kind of source: each asks anew.
    NowPlaying other = songWithArt("image://music@%2fb.flac/", "/b.flac");
    NowPlaying renamed = other;
    // The file stays /b.flac and only the picture's name differs, which is why that file is listed
    // again.
    renamed.art = "image://%2fb.jpg/";
    CHECK(*finder.coverOf(other, here) == "picture of /b.flac");
    CHECK(finder.coverOf(renamed, here) != nullptr);
    CHECK(finder.coverOf(renamed, std::monostate{}) != nullptr);
    // In order: the first song, then /b.flac, then the same file with another picture name, then
    // that same item again with a source of another kind.
    CHECK(asked == std::vector<std::string>{"/a.flac", "/b.flac", "/b.flac", "/b.flac"});

    // Back to the first song: found again, as a new item.
    CHECK(finder.coverOf(song, here) != first);
    // The fifth search is the return to the first song. After three other searches its earlier
    // answer is no longer used, although the test still holds that picture.
    CHECK(asked.size() == 5);
}
