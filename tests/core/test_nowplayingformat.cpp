#include "common/nowplayingformat.h"

#include "printing.h"

#include <doctest.h>

#include <string>
#include <variant>

using namespace std::string_literals;

namespace {

NowPlaying song()
{
    NowPlaying playing;
    playing.text = "Queen & David Bowie - Under Pressure";
    playing.title = "Under Pressure";
    playing.artists = {"Queen", "David Bowie"};
    playing.album = "Hot Space";
    playing.file = "/music/pressure.flac";
    playing.playback = Playback::Playing;
    return playing;
}

NowPlayingFormat formatOf(std::string_view pattern)
{
    auto format = NowPlayingFormat::read(pattern);
    if (const auto *fault = std::get_if<std::string>(&format))
        FAIL("the template was refused: " << *fault);
    return std::get<NowPlayingFormat>(format);
}

} // namespace

TEST_CASE("a template filled with what plays")
{
    NowPlaying paused = song();
    paused.playback = Playback::Paused;
    NowPlaying untagged;
    untagged.text = "track01";
    untagged.file = "/music/track01.ogg";
    untagged.playback = Playback::Playing;
    NowPlaying oneArtist = song();
    oneArtist.artists = {"Nina Simone"};
    NowPlaying threeArtists = song();
    threeArtists.artists = {"A", "B", "C"};
    NowPlaying badBytes = song();
    badBytes.title = "Caf\xe9\0 and what the title leaves out"s;
    badBytes.album = "a\xf0\x9f\x8e b";
    NowPlaying episode;
    episode.text = "Doctor Who S01E03 - The Unquiet Dead";
    episode.title = "The Unquiet Dead";
    episode.show = "Doctor \xe2\x80\x9cWho\xe2\x80\x9d";
    episode.season = 1;
    episode.episode = 3;
    episode.year = 2005;
    episode.kind = ItemKind::Episode;
    episode.playback = Playback::Playing;

    const struct
    {
        const char *name;
        std::string pattern;
        NowPlaying playing;
        std::string text;
    } rows[] = {
        {"the streamer's own words", "\xe2\x99\xab {title} by {artist}", song(),
         "\xe2\x99\xab Under Pressure by Queen & David Bowie"},
        {"every placeholder", "{text}|{artist}|{title}|{album}", song(),
         "Queen & David Bowie - Under Pressure|Queen & David Bowie|Under Pressure|Hot Space"},
        {"an episode's placeholders", "{show}|{season}|{episode}|{year}|{title}", episode,
         "Doctor \xe2\x80\x9cWho\xe2\x80\x9d|1|3|2005|The Unquiet Dead"},
        {"numbers and show an item lacks are empty", "[{show}|{season}|{episode}|{year}]", song(),
         "[|||]"},
        {"a placeholder twice", "{title} {title}", song(), "Under Pressure Under Pressure"},
        {"one artist", "{artist}", oneArtist, "Nina Simone"},
        {"three artists, joined as the title joins them", "{artist}", threeArtists, "A, B & C"},
        {"doubled braces are braces", "{{{title}}} {{album}}", song(), "{Under Pressure} {album}"},
        {"four braces are two", "{{{{", song(), "{{"},
        {"no placeholder at all", "On air", song(), "On air"},
        {"an empty template", "", song(), ""},
        {"a paused item fills the template", "{title}", paused, "Under Pressure"},
        {"what an item lacks is empty", "[{artist}|{title}|{album}] {text}", untagged,
         "[||] track01"},
        {"fields as the title shows them", "{title}/{album}", badBytes, "Caf?/a? b"},
        {"the default is the title's text", "{text}", song(),
         "Queen & David Bowie - Under Pressure"},
        {"the default while nothing plays: the product name, as the title", "{text}", NowPlaying{},
         "Quillcast"},
        {"the user's own template while nothing plays: nothing", "{text} ", NowPlaying{}, ""},
        {"no placeholder while nothing plays: nothing", "On air", NowPlaying{}, ""},
    };
    for (const auto &row : rows) {
        INFO(row.name);
        CHECK(formatOf(row.pattern).render(row.playing) == row.text);
    }
}

TEST_CASE("without a template, the title's text")
{
    CHECK(NowPlayingFormat().render(song()) == "Queen & David Bowie - Under Pressure");
    CHECK(NowPlayingFormat().render(NowPlaying{}) == "Quillcast");
    CHECK(NowPlayingFormat() == formatOf(NowPlayingFormat::kDefault));
}

TEST_CASE("a template with a fault is refused, saying where")
{
    const struct
    {
        const char *name;
        std::string pattern;
        std::string fault;
    } rows[] = {
        {"an unknown placeholder", "{title} by {artists}", "{artists} is not a placeholder"},
        {"placeholders are written in small letters", "{Title}", "{Title} is not a placeholder"},
        {"no blanks inside", "{ title }", "{ title } is not a placeholder"},
        {"an empty placeholder", "x {} y", "{} is not a placeholder"},
        {"an unclosed brace at the end", "{title", "a \"{\" that is never closed after \"\""},
        {"an unclosed brace before another placeholder", "\xe2\x99\xab {title by {artist}",
         "a \"{\" that is never closed after \"\xe2\x99\xab \""},
        {"a lone opening brace", "a { b", "a \"{\" that is never closed after \"a \""},
        {"a lone closing brace", "{title} }",
         "a \"}\" that closes no placeholder after \"{title} \""},
        {"three closing braces", "{title}}}}",
         "a \"}\" that closes no placeholder after \"{title}}}\""},
    };
    for (const auto &row : rows) {
        INFO(row.name);
        const auto format = NowPlayingFormat::read(row.pattern);
        const auto *fault = std::get_if<std::string>(&format);
        REQUIRE(fault);
        CHECK(*fault == row.fault);
    }
}
