#include "common/nowplayingformat.h"

#include "common/windowtitle.h"
#include "core/replytext.h"

namespace {

// A fault, with the text read so far for the user to find it by.
std::string faultAfter(std::string_view fault, std::string_view pattern, std::size_t at)
{
    return std::string(fault) + " after \"" + std::string(pattern.substr(0, at)) + '"';
}

std::string numberText(const std::optional<int> &number)
{
    return number ? std::to_string(*number) : std::string();
}

} // namespace

std::variant<NowPlayingFormat, std::string> NowPlayingFormat::read(std::string_view pattern)
{
    static constexpr struct
    {
        std::string_view name;
        Field field;
    } kFields[] = {
        {"text", Field::Text},       {"artist", Field::Artist}, {"title", Field::Title},
        {"album", Field::Album},     {"show", Field::Show},     {"season", Field::Season},
        {"episode", Field::Episode}, {"year", Field::Year},
    };

    NowPlayingFormat format;
    format.m_pieces.clear();
    format.m_isDefault = pattern == kDefault;
    std::string literal;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
            literal.push_back(c);
            ++i;
            continue;
        }
        if (c == '}')
            return faultAfter("a \"}\" that closes no placeholder", pattern, i);
        if (c != '{') {
            literal.push_back(c);
            continue;
        }
        const std::size_t close = pattern.find('}', i + 1);
        const std::size_t nextOpen = pattern.find('{', i + 1);
        if (close == std::string_view::npos || nextOpen < close)
            return faultAfter("a \"{\" that is never closed", pattern, i);
        const std::string_view name = pattern.substr(i + 1, close - i - 1);
        Field field = Field::None;
        for (const auto &known : kFields) {
            if (known.name == name)
                field = known.field;
        }
        if (field == Field::None)
            return std::string(1, '{').append(name).append("} is not a placeholder");
        format.m_pieces.push_back({std::move(literal), field});
        literal.clear();
        i = close;
    }
    if (!literal.empty())
        format.m_pieces.push_back({std::move(literal), Field::None});
    return format;
}

std::string NowPlayingFormat::render(const NowPlaying &playing) const
{
    if (playing.playback == Playback::Stopped && !m_isDefault)
        return {};
    std::string text;
    for (const Piece &piece : m_pieces) {
        text.append(piece.literal);
        switch (piece.field) {
        case Field::Text:
            text.append(windowTitleUtf8(playing.text));
            break;
        case Field::Artist:
            text.append(windowTitleUtf8(joinedArtists(playing.artists)));
            break;
        case Field::Title:
            text.append(windowTitleUtf8(playing.title));
            break;
        case Field::Album:
            text.append(windowTitleUtf8(playing.album));
            break;
        case Field::Show:
            text.append(windowTitleUtf8(playing.show));
            break;
        case Field::Season:
            text.append(numberText(playing.season));
            break;
        case Field::Episode:
            text.append(numberText(playing.episode));
            break;
        case Field::Year:
            text.append(numberText(playing.year));
            break;
        case Field::None:
            break;
        }
    }
    return text;
}
