#pragma once

#include "core/nowplaying.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// What the desktop's media controls ask of the media center that Quillcast follows, and how
// XBMC and Kodi are asked it. A command changes nothing shown by itself: what the media center
// tells afterwards does.

enum class Control
{
    PlayPause,
    Play,
    Pause,
    Stop,
    Next,
    Previous,
    SeekTo,
    SetVolume
};

struct PlayerCommand
{
    Control control = Control::PlayPause;
    std::chrono::milliseconds position{0}; // SeekTo: from the item's start
    int volume = 0;                        // SetVolume: 0 to 100
    bool operator==(const PlayerCommand &) const = default;
};

// Counts the commands handed to the poller, so that each answer finds who asked.
using CommandTicket = unsigned;

struct CommandResult
{
    CommandTicket ticket = 0;
    // Why the media center did not take the command, in one line for a person; empty when it
    // did.
    std::string failure;
    bool operator==(const CommandResult &) const = default;
};

// Why a command went nowhere: nothing is followed.
inline constexpr std::string_view kNoMediaCenterFollowed =
    "no media center is followed now: XBMC or Kodi must be running, and Quillcast polling";

// Kodi's method for the command, for the request and for messages: "Player.GoTo".
std::string_view kodiMethodOf(Control control);

// The JSON-RPC request for the command, with this id, to `player`, the Kodi player that plays.
// None when the command needs a player and none plays.
std::optional<std::string> kodiCommandRequest(const PlayerCommand &command,
                                              std::optional<int> player, CommandTicket id);

// What Kodi's answer to the command tells: empty when it took it, else why not. `kodi` names it
// ("Kodi at host:port").
std::string kodiCommandFailure(const nlohmann::json &answer, const std::string &kodi,
                               Control control);

// Why a command for a player has nowhere to go while none plays.
std::string kodiPlaysNothing(const std::string &kodi, Control control);

// The command of XBMC's HTTP interface for this one, given what XBMC was last seen playing:
// "Pause", "SeekPercentage(31.25)". Its pause toggles, so Play and Pause send it only when it
// would do what they ask; `text` is then empty, and so is `failure`, as there is nothing to do.
struct XbmcCommand
{
    std::string text;
    std::string failure{}; // why XBMC cannot be asked this
    bool operator==(const XbmcCommand &) const = default;
};
XbmcCommand xbmcCommandOf(const PlayerCommand &command, const NowPlaying &shown,
                          const std::string &xbmc);

// The URL text of XBMC's command at the host and port texts.
std::string xbmcCommandUrl(std::string_view host, std::string_view port, std::string_view text);

// What XBMC's page in answer to the command tells: empty when it says OK, else why not.
std::string xbmcCommandFailure(std::string_view body, const std::string &xbmc,
                               std::string_view text);

// "XBMC at host:port", as a person typed them.
std::string xbmcName(std::string_view host, std::string_view port);

// Where a seek by `offset` from where the player is now goes: to the start at the least, and, as
// media players do, to the next item past the end. None when the position is not known.
std::optional<PlayerCommand> seekBy(const NowPlaying &shown, std::chrono::microseconds offset,
                                    Progress::Clock::time_point now);

// A volume of MPRIS, 1.0 for full, as the media center's 0 to 100.
int volumePercent(double volume);
