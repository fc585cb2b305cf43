#pragma once

#include "common/nowplayingformat.h"
#include "core/nowplaying.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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
// Discord takes no longer picture address.
inline constexpr std::size_t kLongestDiscordImageAddress = 256;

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

// What the user chose to show on Discord.
struct DiscordChoices
{
    // What follows "Listening to" for every item; none for the rule by kind.
    std::optional<DiscordStatus> status;
    // The kinds of item shown: songs and audio of unknown kind (and all that XBMC plays, which
    // tells no kind); films and episodes of Kodi's library; every other video.
    bool music = true;
    bool video = true;
    bool otherVideo = false;
    // A paused item stays, without its bar, instead of going.
    bool keepPaused = false;
    // The two lines in the user's words; none for the lines that fit each kind.
    std::optional<NowPlayingFormat> details;
    std::optional<NowPlayingFormat> state;
    // Buttons that link to the item's page on MusicBrainz, IMDb or TMDB.
    bool links = true;

    bool operator==(const DiscordChoices &) const = default;
};

// Whether an item of that kind, from that media center, is shown by the choices.
bool kindShownOnDiscord(MediaCenter source, ItemKind kind, const DiscordChoices &choices);

// A line as Discord takes it: UTF-8, at least 2 bytes (padded with an invisible space) and at
// most 128, cut between characters with "…".
std::string discordLine(std::string_view text);

// An episode's second line by default: "S01E02 · Title", a number Kodi does not tell left out
// with its letter.
std::string episodeLine(const std::optional<int> &season, const std::optional<int> &episode,
                        std::string_view title);

// A button under the activity, which opens its address.
struct DiscordButton
{
    std::string label;
    std::string url;

    bool operator==(const DiscordButton &) const = default;
};

// The buttons to the item's pages, from the well-formed ids that the media center tells: its
// MusicBrainz release (else release group), its IMDb title and its TMDB film or show. At most
// two, as Discord takes them.
std::vector<DiscordButton> discordButtons(const NowPlaying &nowPlaying);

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
    std::vector<DiscordButton> buttons;
    // What the item is known by, whatever its lines say: its file and caption. Not sent.
    std::string item;
    // The media center tells where it is in its items, and has not told it for this one yet:
    // Kodi tells a new song's course some 2 s after naming it.
    bool courseToCome = false;

    bool operator==(const DiscordActivity &) const = default;
};

// The activity for what plays, as the choices have it; none while nothing plays, the item is of
// a kind that is not shown, or it is paused and pauses are not kept, when Discord should show
// nothing. Without a status chosen, what follows "Listening to" is the artists of a song, the
// title of a film, the show of an episode.
std::optional<DiscordActivity> discordActivityOf(const NowPlaying &nowPlaying,
                                                 const DiscordChoices &choices = {});

// Shows the picture at `address`, a public https address, with the album as its tooltip.
void showDiscordCover(DiscordActivity &activity, std::string address, std::string_view album);

// Whether the two show the same item, whatever its bar, its picture and its pause.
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
