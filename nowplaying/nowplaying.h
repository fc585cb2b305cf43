#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kProductName = "Quillcast";

enum class Playback
{
    Playing,
    Paused,
    Stopped
};

// What a media center plays, as one cycle found it. Texts stay the bytes the media center sent
// (UTF-8 when it keeps to its word); only the outputs decode them.
struct NowPlaying
{
    std::string text = std::string(kProductName); // the caption: what the window title shows
    std::string title;
    std::vector<std::string> artists;
    std::string file; // a path or URL, as the media center names the item
    Playback playback = Playback::Stopped;

    bool operator==(const NowPlaying &) const = default;
};
