#pragma once

#include "core/nowplaying.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Discord's local IPC: frames of a little-endian opcode and length, then that many bytes of JSON.
enum class DiscordOpcode : std::uint32_t
{
    Handshake = 0,
    Frame = 1,
    Close = 2,
    Ping = 3,
    Pong = 4
};

// Discord's own limit is 64 KiB; a longer frame is from something else.
inline constexpr std::size_t kLongestDiscordFrame = 64 * 1024;

struct DiscordFrame
{
    DiscordOpcode opcode = DiscordOpcode::Frame;
    std::string payload;

    bool operator==(const DiscordFrame &) const = default;
};

std::string discordFrameBytes(DiscordOpcode opcode, std::string_view payload);

// Takes the first whole frame off the front of `buffer`. Nothing while the frame is still
// incomplete; a text saying what is wrong when the bytes cannot be Discord's.
struct DiscordFrameNeedsMore
{
    bool operator==(const DiscordFrameNeedsMore &) const = default;
};
std::variant<DiscordFrameNeedsMore, DiscordFrame, std::string>
takeDiscordFrame(std::string &buffer);

// What the member list shows after "Listening to" or "Watching": the application's name, the
// artists or the title. The values are Discord's own status_display_type.
enum class DiscordStatus
{
    Name = 0,
    Artist = 1,
    Title = 2
};

// "name", "artist" or "title", as --discord-status takes them; none for anything else.
std::optional<DiscordStatus> readDiscordStatus(std::string_view text);

// What Discord shows under the user's name: "Listening to" or "Watching", two lines of text, a
// progress bar and a picture.
struct DiscordActivity
{
    enum Type
    {
        Listening = 2,
        Watching = 3
    };
    Type type = Listening;
    std::string details; // the title, UTF-8 as Discord takes it
    std::string state;   // the artists, or the show
    DiscordStatus status = DiscordStatus::Artist;
    std::optional<std::int64_t> startMs; // Unix time of the item's start and end, in ms
    std::optional<std::int64_t> endMs;
    std::string largeImage; // a public https address, or empty
    std::string largeText;
    // The media center tells where it is in its items, and has not told it for this one yet:
    // Kodi tells a new song's course some 2 s after naming it.
    bool courseToCome = false;

    bool operator==(const DiscordActivity &) const = default;
};

// The activity for what plays; none while nothing plays or the item is paused, when Discord
// should show nothing. `status` chooses what follows "Listening to" for every item; without it,
// the artists of a song, the title of a film or an episode.
std::optional<DiscordActivity> discordActivityOf(const NowPlaying &nowPlaying,
                                                 std::optional<DiscordStatus> status = {});

// Shows the picture at `address`, a public https address, with the album as its tooltip.
void showDiscordCover(DiscordActivity &activity, std::string address, std::string_view album);

// Whether the two show the same item, whatever its bar and picture.
bool sameItemOnDiscord(const std::optional<DiscordActivity> &a,
                       const std::optional<DiscordActivity> &b);

// Whether Discord would show the two alike: a bar that moved by less than 2 s is the same bar.
bool sameOnDiscord(const std::optional<DiscordActivity> &a,
                   const std::optional<DiscordActivity> &b);

// The address of a picture that Kodi names as "image://<percent-encoded URL>/", when that is an
// https address on the internet; empty otherwise. An address of this PC or of the local network
// is never handed to Discord, which would show it to everyone.
std::string publicImageAddress(std::string_view kodiArt);

// The front cover that the Cover Art Archive serves for a MusicBrainz release, or release group
// (`group`), by its id; empty when the id is not a well-formed UUID.
std::string coverArtArchiveAddress(std::string_view musicBrainzId, bool group);

// The SET_ACTIVITY command: the activity, or none to clear it.
std::string setActivityCommand(const std::optional<DiscordActivity> &activity, long pid,
                               std::string_view nonce);
