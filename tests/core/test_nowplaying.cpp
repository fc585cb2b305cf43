// Where the player is: a position at a moment and a rate, read at any later moment, and the
// rule that tells a jump from an item that plays on.

#include "printing.h"

#include "core/nowplaying.h"

#include <doctest.h>

using namespace std::chrono_literals;

namespace {

const Progress::Clock::time_point kStart = Progress::Clock::time_point() + 1'765'000'000'000ms;

Progress progress(std::chrono::milliseconds position, double rate,
                  std::chrono::milliseconds sinceStart = 0ms,
                  std::optional<std::chrono::milliseconds> duration = 180'000ms)
{
    return {position, duration, rate, kStart + sinceStart};
}

} // namespace

TEST_CASE("The position at a later moment follows the rate, within the item")
{
    struct Row
    {
        const char *name;
        Progress progress;
        std::chrono::milliseconds later;
        std::chrono::milliseconds expected;
    };
    const Row rows[] = {
        {"playing moves on with the clock", progress(10'000ms, 1), 2'500ms, 12'500ms},
        {"paused stays", progress(10'000ms, 0), 60'000ms, 10'000ms},
        {"fast forward moves faster", progress(10'000ms, 2), 1'000ms, 12'000ms},
        {"rewinding stops at the start", progress(1'000ms, -4), 1'000ms, 0ms},
        {"the end of the item is as far as it goes", progress(179'000ms, 1), 5'000ms, 180'000ms},
        {"a stream without a duration goes on", progress(179'000ms, 1, 0ms, std::nullopt), 5'000ms,
         184'000ms},
    };
    for (const Row &row : rows) {
        CAPTURE(row.name);
        CHECK(row.progress.positionAt(kStart + row.later).count() == row.expected.count());
    }
}

TEST_CASE("Progress on the same course is no change; a jump, a pause or another item's length is")
{
    struct Row
    {
        const char *name;
        Progress earlier, later;
        bool same;
    };
    const Row rows[] = {
        {"asked again a minute on", progress(10'000ms, 1), progress(70'000ms, 1, 60'000ms), true},
        {"off by less than a second", progress(10'000ms, 1), progress(70'900ms, 1, 60'000ms), true},
        {"a seek of two seconds", progress(10'000ms, 1), progress(72'000ms, 1, 60'000ms), false},
        {"a seek back", progress(10'000ms, 1), progress(50'000ms, 1, 60'000ms), false},
        {"paused", progress(10'000ms, 1), progress(10'000ms, 0), false},
        {"paused, asked again later", progress(10'000ms, 0), progress(10'000ms, 0, 60'000ms), true},
        {"another duration", progress(10'000ms, 1), progress(10'000ms, 1, 0ms, 200'000ms), false},
        {"the duration learnt", progress(10'000ms, 1, 0ms, std::nullopt), progress(10'000ms, 1),
         false},
    };
    for (const Row &row : rows) {
        CAPTURE(row.name);
        CHECK((row.earlier == row.later) == row.same);
        CHECK((row.later == row.earlier) == row.same);
    }
}

TEST_CASE("What a new state changes: the one rule that every output hears by")
{
    NowPlaying before;
    before.text = "Band - Song";
    before.title = "Song";
    before.artists = {"Band"};
    before.playback = Playback::Playing;
    before.cover = std::make_shared<const std::string>("picture");
    before.progress = progress(10'000ms, 1);
    before.volume = 50;

    using Part = NowPlayingPart;
    struct Row
    {
        const char *name;
        void (*change)(NowPlaying &);
        NowPlayingParts changed;
    };
    const Row rows[] = {
        {"nothing", [](NowPlaying &) {}, {}},
        {"the same picture found anew",
         [](NowPlaying &n) { n.cover = std::make_shared<const std::string>("picture"); },
         {}},
        {"playing on as expected",
         [](NowPlaying &n) { n.progress = progress(12'000ms, 1, 2'000ms); },
         {}},
        {"the caption", [](NowPlaying &n) { n.text = "Band - Next"; }, Part::Caption},
        {"an artist", [](NowPlaying &n) { n.artists.push_back("Guest"); }, Part::Tags},
        {"the album", [](NowPlaying &n) { n.album = "Album"; }, Part::Tags},
        {"the file", [](NowPlaying &n) { n.file = "/music/song.flac"; }, Part::Item},
        {"the kind", [](NowPlaying &n) { n.kind = ItemKind::Song; }, Part::Item},
        {"a pause", [](NowPlaying &n) { n.playback = Playback::Paused; }, Part::Playback},
        {"who tells", [](NowPlaying &n) { n.source = MediaCenter::Kodi; }, Part::Playback},
        {"a seek", [](NowPlaying &n) { n.progress = progress(90'000ms, 1); }, Part::Progress},
        {"another picture",
         [](NowPlaying &n) { n.cover = std::make_shared<const std::string>("another"); },
         Part::Cover},
        {"no picture", [](NowPlaying &n) { n.cover = nullptr; }, Part::Cover},
        {"the volume", [](NowPlaying &n) { n.volume = 60; }, Part::Volume},
        {"the next song",
         [](NowPlaying &n) {
             n.text = "Band - Next";
             n.title = "Next";
             n.progress = progress(0ms, 1);
             n.cover = nullptr;
         },
         Part::Caption | Part::Tags | Part::Progress | Part::Cover},
    };
    for (const Row &row : rows) {
        CAPTURE(row.name);
        NowPlaying after = before;
        row.change(after);
        const NowPlayingParts changed = changedParts(before, after);
        CHECK(changed == row.changed);
        CHECK(changed.empty() == (row.changed == NowPlayingParts()));
    }
    CHECK(changedParts(NowPlaying(), before) == (Part::Caption | Part::Tags | Part::Playback |
                                                 Part::Progress | Part::Cover | Part::Volume));
}
