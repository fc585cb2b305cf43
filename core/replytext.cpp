#include "core/replytext.h"

#include <algorithm>

std::vector<std::string> replyLines(std::string_view body)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.emplace_back(body.substr(start, i - start));
        if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < body.size() || lines.empty())
        lines.emplace_back(body.substr(start));
    return lines;
}

void readFieldLine(std::string_view line, ReplyFields &fields)
{
    static constexpr struct
    {
        std::string_view prefix;
        std::string ReplyFields::*field;
    } kFieldLines[] = {
        // clang-format off
        {"<li>Title:", &ReplyFields::title},
        {"<li>Artist:", &ReplyFields::artist},
        {"<li>Album:", &ReplyFields::album},
        {"<li>Filename:", &ReplyFields::fileName},
        {"<li>PlayStatus:", &ReplyFields::playStatus},
        {"<li>Time:", &ReplyFields::time},
        {"<li>Duration:", &ReplyFields::duration},
        // clang-format on
    };
    for (const auto &[prefix, field] : kFieldLines) {
        if (line.starts_with(prefix)) {
            fields.*field = line.substr(prefix.size());
            return;
        }
    }
}

std::string nowPlayingText(const ReplyFields &fields)
{
    if (!fields.artist.empty() && !fields.title.empty())
        return fields.artist + " - " + fields.title;
    if (!fields.title.empty())
        return fields.title;
    if (!fields.artist.empty())
        return fields.artist;
    if (!fields.fileName.empty() && fields.fileName != "[Nothing Playing]")
        return bareName(fields.fileName);
    return std::string(kProductName);
}

std::string joinedArtists(const std::vector<std::string> &artists)
{
    std::string text;
    for (std::size_t i = 0; i < artists.size(); ++i) {
        if (i > 0)
            text.append(i + 1 == artists.size() ? " & " : ", ");
        text.append(artists[i]);
    }
    return text;
}

std::string bareName(std::string_view fileName)
{
    const std::size_t lastSeparator = fileName.find_last_of("\\/:");
    std::string_view name =
        lastSeparator == std::string_view::npos ? fileName : fileName.substr(lastSeparator + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos)
        name = name.substr(0, dot);
    return std::string(name);
}

std::optional<std::chrono::milliseconds> readPlayTime(std::string_view text)
{
    // Up to three parts, the last two of two digits below 60; the first may be longer (minutes of
    // a long item without hours), within a limit that keeps the sum from overflowing.
    long long seconds = 0;
    int parts = 0;
    while (true) {
        if (parts == 3)
            return std::nullopt;
        const std::size_t colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        const bool first = parts == 0;
        if (part.empty() || part.size() > (first ? 6 : 2) ||
            part.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        long long value = 0;
        for (const char digit : part)
            value = value * 10 + (digit - '0');
        if (!first && (part.size() != 2 || value >= 60))
            return std::nullopt;
        seconds = seconds * 60 + value;
        ++parts;
        if (colon == std::string_view::npos)
            break;
        text.remove_prefix(colon + 1);
    }
    if (parts < 2)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

NowPlaying nowPlayingOf(const ReplyFields &fields, Progress::Clock::time_point readAt)
{
    NowPlaying playing;
    playing.text = nowPlayingText(fields);
    if (playing.text == kProductName)
        return playing; // nothing known plays: the rest would only describe nothing
    playing.title = fields.title;
    if (!fields.artist.empty())
        playing.artists.push_back(fields.artist);
    playing.album = fields.album;
    if (fields.fileName != "[Nothing Playing]")
        playing.file = fields.fileName;
    playing.playback = fields.playStatus == "Paused" ? Playback::Paused : Playback::Playing;
    playing.source = MediaCenter::Xbmc;
    if (const auto time = readPlayTime(fields.time)) {
        const bool moving = playing.playback == Playback::Playing;
        playing.progress =
            Progress{*time, readPlayTime(fields.duration), moving ? 1.0 : 0.0, readAt};
        // A length of nothing is none known, as for a stream.
        if (playing.progress->duration && playing.progress->duration->count() == 0)
            playing.progress->duration.reset();
    }
    return playing;
}
