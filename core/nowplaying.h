#pragma once

#include <chrono>
#include <memory>
#include <optional>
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

// What kind of item plays, as far as the media center tells.
enum class ItemKind
{
    Unknown, // what XBMC plays, or audio that Kodi tells no kind of
    Song,
    Film,       // a film of Kodi's video library
    Episode,    // an episode of Kodi's video library
    OtherVideo, // any other video: a file played by its path, live TV, a stream, a music video
};

// A media center of the XBMC line: XBMC itself, or Kodi, as it is named since.
enum class MediaCenter
{
    None,
    Xbmc,
    Kodi
};

// The MusicBrainz ids of an item's release and release group, as Kodi tells them; empty when it
// tells none.
struct MusicBrainzIds
{
    std::string release;
    std::string releaseGroup;

    bool operator==(const MusicBrainzIds &) const = default;
};

// What the film and series databases know a video by, as Kodi's library tells it ("uniqueid");
// empty when it tells none.
struct VideoIds
{
    std::string imdb;
    std::string tmdb;

    bool operator==(const VideoIds &) const = default;
};

// Where the player is in the item: `position` at the moment `at`, moving on at `rate` times real
// time (1 while playing, 0 while paused). Readers work out the position at any moment from that,
// so nothing needs writing while the item plays on as expected.
struct Progress
{
    using Clock = std::chrono::system_clock;

    std::chrono::milliseconds position{0};
    std::optional<std::chrono::milliseconds> duration; // none while unknown, as for a stream
    double rate = 0;
    Clock::time_point at;

    // Where the player is at `now`, by the rate, within the item.
    std::chrono::milliseconds positionAt(Clock::time_point now) const;

    // The same course: the same duration and rate, and positions that agree within a second
    // once both are taken to the later moment. Anything else is a jump (a seek, a pause).
    bool operator==(const Progress &other) const;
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
    MediaCenter source = MediaCenter::None; // who told, while something plays
    ItemKind kind = ItemKind::Unknown;
    std::string show; // the show's name, for an episode
    // An episode's numbers and the item's year, where the media center tells them.
    std::optional<int> season;
    std::optional<int> episode;
    std::optional<int> year;
    MusicBrainzIds musicBrainz;
    VideoIds videoIds;
    // The picture's bytes exactly as found; null when there is none. Found once per item, so
    // that the same item keeps the same pointer and comparing stays cheap.
    std::shared_ptr<const std::string> cover;
    // None while the media center does not tell.
    std::optional<Progress> progress;
    // The media center's volume, from 0 to 100; none while it does not tell.
    std::optional<int> volume;

    // Equal progress is the same course, not the same moment: an item that plays on as expected
    // is no change.
    bool operator==(const NowPlaying &) const = default;
};

// The parts of what plays, as outputs publish them.
enum class NowPlayingPart : unsigned
{
    Caption = 1 << 0,  // text
    Tags = 1 << 1,     // title, artists, album
    Item = 1 << 2,     // file, art, kind, show, MusicBrainz ids
    Playback = 1 << 3, // playback, source
    Progress = 1 << 4,
    Cover = 1 << 5, // the picture's bytes
    Volume = 1 << 6,
};

// A set of parts, as a change touches them or an output shows them.
class NowPlayingParts
{
public:
    constexpr NowPlayingParts() = default;
    constexpr NowPlayingParts(NowPlayingPart part) : m_bits(unsigned(part)) {}
    static constexpr NowPlayingParts every() { return NowPlayingParts(0x7F); }

    constexpr NowPlayingParts operator|(NowPlayingParts other) const
    {
        return NowPlayingParts(m_bits | other.m_bits);
    }
    // Whether the two sets share a part.
    constexpr bool meets(NowPlayingParts other) const { return (m_bits & other.m_bits) != 0; }
    constexpr bool empty() const { return m_bits == 0; }
    bool operator==(const NowPlayingParts &) const = default;

private:
    constexpr explicit NowPlayingParts(unsigned bits) : m_bits(bits) {}
    unsigned m_bits = 0;
};

constexpr NowPlayingParts operator|(NowPlayingPart a, NowPlayingPart b)
{
    return NowPlayingParts(a) | b;
}

// Two pictures hold the same bytes: the same picture found anew is no change.
bool samePicture(const std::shared_ptr<const std::string> &a,
                 const std::shared_ptr<const std::string> &b);

// What `after` changes of `before`, the one rule for every output: progress by its course, a
// picture by its bytes (the same picture found anew is no change). None when nothing changed.
NowPlayingParts changedParts(const NowPlaying &before, const NowPlaying &after);
