#pragma once

#include "core/nowplaying.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The fields of one currently-playing page of XBMC; texts stay bytes as XBMC sent them.
struct ReplyFields
{
    std::string title;
    std::string artist;
    std::string album;
    std::string fileName;
    std::string playStatus; // "Playing", "Paused", ...; never part of the text
    std::string time;       // where the player is: "mm:ss" or "h:mm:ss"
    std::string duration;   // the item's length, written as the time
};

// CR, LF and CR LF each end a line. An empty body is one empty line, so every reply has a line.
std::vector<std::string> replyLines(std::string_view body);

// A line that starts with a field's prefix sets that field to the rest of the line.
void readFieldLine(std::string_view line, ReplyFields &fields);

// "Artist - Title", or what is known of it, or the bare file name, or the product name.
std::string nowPlayingText(const ReplyFields &fields);

// Several artists as a person writes them: "A", "A & B", "A, B & C".
std::string joinedArtists(const std::vector<std::string> &artists);

// The file name without its folders and without its last extension.
std::string bareName(std::string_view fileName);

// "mm:ss" or "h:mm:ss" as XBMC writes a time; none for anything else.
std::optional<std::chrono::milliseconds> readPlayTime(std::string_view text);

// Everything the page tells, for the outputs that want more than the text, the position as of
// `readAt`, when the page was read.
NowPlaying nowPlayingOf(const ReplyFields &fields, Progress::Clock::time_point readAt);
