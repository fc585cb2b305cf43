// The cover file and MPRIS's numbered copies, and a picture too large to download leaving
// nothing behind.

#include "common/coverfile.h"
#include "common/outputs.h"
#include "core/cover.h"
#include "core/kodirpc.h"

#include "loopbackpeer.h"
#include "outputfeed.h"
#include "printing.h"
#include "temporaryfolder.h"

#include <doctest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

using Picture = std::shared_ptr<const std::string>;

Picture picture(std::string bytes)
{
    return std::make_shared<const std::string>(std::move(bytes));
}

// Shows pictures through the cover file's output, as the controller does, and keeps the lines
// it gives to report.
struct ReportingCoverFile
{
    explicit ReportingCoverFile(std::string path) : output(std::move(path)) {}

    void show(const Picture &cover)
    {
        NowPlaying nowPlaying;
        nowPlaying.cover = cover;
        if (std::optional<std::string> line = feed(nowPlaying))
            reports.push_back(std::move(*line));
    }

    CoverFileOutput output;
    OutputFeed feed{output};
    std::vector<std::string> reports;
};

std::vector<std::string> sortedNamesIn(const fs::path &folder)
{
    std::vector<std::string> names = namesIn(folder);
    std::ranges::sort(names);
    return names;
}

} // namespace

TEST_CASE("the cover file holds the picture's bytes, and goes when there is none")
{
    TemporaryFolder folder;
    const fs::path path = folder.path / "cover.jpg";
    ReportingCoverFile file(folder.utf8("cover.jpg"));
    const std::string jpeg = "\xff\xd8\xff\xe0\0\r\n\x1a\xff\xd9"s;

    // A picture left by an earlier run goes at the first call, which shows nothing playing.
    writeContents(path, "from before");
    file.show(nullptr);
    REQUIRE(fs::is_directory(folder.path));
    CHECK(namesIn(folder.path).empty());

    file.show(picture(jpeg));
    CHECK(contentsOf(path) == jpeg);
    CHECK(namesIn(folder.path) == std::vector<std::string>{"cover.jpg"});

    file.show(nullptr);
    CHECK(namesIn(folder.path).empty());
    file.show(nullptr); // already gone: no failure
    CHECK(file.reports.empty());
}

TEST_CASE("the cover file is replaced in one step, and only when the picture changes")
{
    TemporaryFolder folder;
    const fs::path path = folder.path / "cover.png";
    ReportingCoverFile file(folder.utf8("cover.png"));
    const Picture first = picture("first picture, the longer one");
    file.show(first);

    // A second name for the file as it is now: a reader that opened it keeps reading this one.
    fs::create_hard_link(path, folder.path / "reader");
    file.show(picture("second"));
    CHECK(contentsOf(folder.path / "reader") == "first picture, the longer one");
    CHECK(contentsOf(path) == "second");
    CHECK(fs::hard_link_count(path) == 1);

    // Marked from outside: the same bytes again, even found anew, leave the mark alone.
    writeContents(path, "marked");
    file.show(picture("second"));
    CHECK(contentsOf(path) == "marked");

    file.show(first);
    CHECK(contentsOf(path) == "first picture, the longer one");
    CHECK(sortedNamesIn(folder.path) == std::vector<std::string>{"cover.png", "reader"});
    CHECK(file.reports.empty());
}

TEST_CASE("a cover file that cannot be written is reported once")
{
    TemporaryFolder folder;
    writeContents(folder.path / "plain file", "");
    const struct
    {
        const char *name;
        fs::path path;
    } rows[] = {
        {"in a folder that does not exist", fs::path("missing") / "cover.jpg"},
        {"inside a plain file", fs::path("plain file") / "cover.jpg"},
    };
    for (const auto &row : rows) {
        INFO(row.name);
        ReportingCoverFile file(folder.utf8(row.path));
        file.show(picture("one"));
        file.show(picture("two"));
        file.show(nullptr);
        file.show(picture("one"));
        REQUIRE(file.reports.size() == 1);
        CHECK(file.reports[0].find(folder.utf8(row.path)) != std::string::npos);
        CHECK(file.reports[0].find('\n') == std::string::npos);
    }
    CHECK(namesIn(folder.path) == std::vector<std::string>{"plain file"});

    // A folder where the file should be cannot be removed either: one report for that too.
    fs::create_directory(folder.path / "a folder");
    ReportingCoverFile file(folder.utf8("a folder"));
    file.show(nullptr);
    file.show(picture("one"));
    CHECK(file.reports.size() == 1);
    CHECK(fs::is_directory(folder.path / "a folder"));
}

TEST_CASE("a picture too large to download leaves no cover file, nor part of one")
{
    TemporaryFolder folder;
    const fs::path path = folder.path / "cover.jpg";
    ReportingCoverFile file(folder.utf8("cover.jpg"));
    file.show(picture("the song before"));

    LoopbackPeer peer(
        LoopbackPeer::Answer{"HTTP/1.0 200 OK\r\n\r\n" + std::string(kCoverCap + 1, 'x')});
    const std::optional<HttpTarget> kodi = kodiTarget("localhost", peer.portText());
    REQUIRE(kodi);
    NowPlaying playing;
    playing.text = "Song";
    playing.title = "Song";
    playing.art = "image://music@%2fmusic%2fsong.flac/";
    playing.playback = Playback::Playing;
    playing.cover = findCover(playing, CoverFromKodiWebServer{*kodi, {2s, 2s}});
    REQUIRE(peer.requests().size() == 1);
    CHECK(playing.cover == nullptr);

    file.show(playing.cover);
    CHECK(namesIn(folder.path).empty());
    CHECK(file.reports.empty());
}

TEST_CASE("MPRIS's copies: a new name for each picture, one copy at a time, none left at the end")
{
    TemporaryFolder folder;
    const std::u8string folderName = folder.path.u8string();
    const std::string folderText(folderName.begin(), folderName.end());
    const std::string prefix = folderText + "/c-";
    const auto contentsAt = [](const std::string &utf8) {
        return contentsOf(fs::path(std::u8string(utf8.begin(), utf8.end())));
    };
    {
        CoverCopies copies(folderText, "c-");
        CHECK(copies.show(nullptr) == "");
        CHECK(namesIn(folder.path).empty());

        const std::string first = copies.show(picture("one"));
        CHECK(first == prefix + "1");
        CHECK(contentsAt(first) == "one");

        // The same bytes, even found anew for the next song of an album: the same copy.
        CHECK(copies.show(picture("one")) == first);

        const std::string second = copies.show(picture("two"));
        CHECK(second == prefix + "2");
        CHECK(contentsAt(second) == "two");
        CHECK(namesIn(folder.path) == std::vector<std::string>{"c-2"});

        // The first picture again is a new name: a reader may still hold the old one's.
        CHECK(copies.show(picture("one")) == prefix + "3");
        CHECK(copies.show(nullptr) == "");
        CHECK(namesIn(folder.path).empty());
        CHECK(copies.show(picture("four")) == prefix + "4");
        CHECK(namesIn(folder.path) == std::vector<std::string>{"c-4"});
    }
    CHECK(namesIn(folder.path).empty());

    // A folder that is gone: no copy, and no path to tell.
    CoverCopies copies(folder.utf8("gone"), "c-");
    CHECK(copies.show(picture("one")) == "");
}
