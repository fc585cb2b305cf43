#pragma once

#include "core/nowplaying.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

// What plays in the user's own words, from a template such as "♫ {title} by {artist}", for the
// now-playing file and Discord's lines: {text} is the window title's text, {artist} the artists
// joined as the title joins them, {title}, {album}, {show} (an episode's), {season},
// {episode} and {year} the item's own, empty where the media center does not tell them, and
// {{ and }} stand for { and }.
class NowPlayingFormat
{
public:
    // The template that writes the window title's text, nothing else.
    static constexpr std::string_view kDefault = "{text}";
    // What a fault in a template is told with: the placeholders there are.
    static constexpr std::string_view kPlaceholders =
        "{text} {artist} {title} {album} {show} {season} {episode} {year}, and {{ and }} for a "
        "brace";

    NowPlayingFormat() = default;

    // The template read, or why it cannot be: an unknown placeholder, a brace never closed, or
    // one that closes nothing.
    static std::variant<NowPlayingFormat, std::string> read(std::string_view pattern);

    // The text, in UTF-8: each field as the window title shows it. With the default template
    // the product name while nothing plays, as the title shows; with any other, nothing then.
    std::string render(const NowPlaying &playing) const;

    bool operator==(const NowPlayingFormat &) const = default;

private:
    enum class Field
    {
        None, // the piece is the literal text alone
        Text,
        Artist,
        Title,
        Album,
        Show,
        Season,
        Episode,
        Year,
    };
    struct Piece
    {
        std::string literal;
        Field field = Field::None;

        bool operator==(const Piece &) const = default;
    };

    std::vector<Piece> m_pieces{{{}, Field::Text}};
    bool m_isDefault = true;
};
