#pragma once

#include <memory>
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
    std::string album;
    std::string file; // a path or URL, as the media center names the item
    // The item's picture as Kodi names it, e.g. "image://music@%2fmusic%2fsong.flac/"; empty
    // when it names none.
    std::string art;
    Playback playback = Playback::Stopped;
    // The picture's bytes exactly as found; null when there is none. Found once per item, so
    // that the same item keeps the same pointer and comparing stays cheap.
    std::shared_ptr<const std::string> cover;

    bool operator==(const NowPlaying &) const = default;
};
