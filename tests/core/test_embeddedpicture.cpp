// The picture inside a song, read with the tag library, on small songs of each kind made by
// fixtures/covers/make-fixtures.py; and its place first among the pictures of a song here.

#include "core/cover.h"
#include "core/embeddedpicture.h"

#include "kodiimagename.h"
#include "printing.h"
#include "temporaryfolder.h"

#include <doctest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = COVER_FIXTURES;

std::string fixture(const std::string &name)
{
    REQUIRE(fs::is_regular_file(kFixtures / name));
    return contentsOf(kFixtures / name);
}

} // namespace

TEST_CASE("the picture inside each kind of song")
{
    const std::string front = fixture("front.png");
    const std::string back = fixture("back.png");
    REQUIRE(front != back);
    const struct
    {
        const char *file;
        std::optional<std::string> picture;
    } rows[] = {
        {"picture.mp3", front}, // ID3v2 APIC
        {"no-picture.mp3", std::nullopt},
        {"picture.flac", front},
        {"no-picture.flac", std::nullopt},
        {"two-pictures.flac", front}, // the front cover, though the back cover comes first
        {"back-only.flac", back},     // no front cover: the first picture
        {"picture.ogg", front},       // METADATA_BLOCK_PICTURE in the Vorbis comment
        {"no-picture.ogg", std::nullopt},
        {"picture.m4a", front}, // covr
        {"no-picture.m4a", std::nullopt},
        {"front.png", std::nullopt}, // no song at all
        {"missing.flac", std::nullopt},
    };
    for (const auto &row : rows) {
        INFO(row.file);
        CHECK(embeddedPicture(kFixtures / row.file) == row.picture);
    }
}

TEST_CASE("on this computer, the picture inside the song comes first")
{
    const struct
    {
        const char *song;
        const char *artName; // the file whose picture Kodi names, if any
        std::string cover;
    } rows[] = {
        {"picture.flac", nullptr, fixture("front.png")},
        {"picture.m4a", "other.png", fixture("front.png")},
        {"no-picture.flac", "other.png", "OTHER"},
        {"no-picture.mp3", nullptr, "BESIDE"},
        // The picture that Kodi names inside another song, read from that song.
        {"no-picture.ogg", "other.ogg", fixture("front.png")},
    };
    for (const auto &row : rows) {
        INFO(row.song);
        TemporaryFolder folder;
        fs::copy_file(kFixtures / row.song, folder.path / row.song);
        fs::copy_file(kFixtures / "picture.ogg", folder.path / "other.ogg");
        writeContents(folder.path / "cover.jpg", "BESIDE");
        writeContents(folder.path / "other.png", "OTHER");

        NowPlaying playing;
        playing.file = folder.utf8(row.song);
        if (row.artName) {
            const bool song = std::string_view(row.artName).ends_with(".ogg");
            playing.art = kodiImageName(folder.utf8(row.artName), song ? "music" : "");
        }
        const std::shared_ptr<const std::string> cover = findCover(playing, CoverOnThisComputer{});
        REQUIRE(cover);
        CHECK(*cover == row.cover);
    }
}
