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
    std::string details; // UTF-8, as Discord takes it
    std::string state;
    std::optional<std::int64_t> startMs; // Unix time of the item's start and end, in ms
    std::optional<std::int64_t> endMs;
    std::string largeImage; // a public https address, or empty
    std::string largeText;

    bool operator==(const DiscordActivity &) const = default;
};

// The activity for what plays; none while nothing plays or the item is paused, when Discord
// should show nothing.
std::optional<DiscordActivity> discordActivityOf(const NowPlaying &nowPlaying);

// Whether Discord would show the two alike: a bar that moved by less than 2 s is the same bar.
bool sameOnDiscord(const std::optional<DiscordActivity> &a,
                   const std::optional<DiscordActivity> &b);

// The address of a picture that Kodi names as "image://<percent-encoded URL>/", when that is an
// https address on the internet; empty otherwise. An address of this PC or of the local network
// is never handed to Discord, which would show it to everyone.
std::string publicImageAddress(std::string_view kodiArt);

// The SET_ACTIVITY command: the activity, or none to clear it.
std::string setActivityCommand(const std::optional<DiscordActivity> &activity, long pid,
                               std::string_view nonce);
