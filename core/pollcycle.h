#pragma once

#include "core/cover.h"
#include "core/httpexchange.h"
#include "core/intervals.h"
#include "core/nowplaying.h"
#include "core/windowprobe.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Wakeup;

// Where Kodi's TCP interface answers: its port, on this computer's loopback addresses (Kodi
// listens on one of them, depending on the system) or on the host typed as kod://.
struct KodiTcpInterface
{
    std::string port = "9090";
    std::vector<std::string> localHosts{"127.0.0.1", "::1"};
};

struct PollLimits
{
    ExchangeLimits xbmc;
    ExchangeLimits kodi{kKodiConnectLimit, kKodiReplyWait, kKodiExchangeLimit};
    KodiTcpInterface kodiTcp;
};

// What one cycle asks, and of whom: decided from the window probe and the texts of the host and
// port boxes as the cycle starts.
struct CyclePlan
{
    // Which media center the probe found, unless the host text names Kodi directly.
    MediaCenter found = MediaCenter::None;
    // The host text (without kodi:// when `direct`) and the port text.
    std::string host;
    std::string port;
    // The host text starts with kodi://: that Kodi is asked, without looking for a window.
    bool direct = false;
};

// A host text that starts with kodi:// needs no probe: the window probe is asked only otherwise.
CyclePlan planCycle(MediaCenterProbe &probe, std::string_view host, std::string_view port);

struct CycleOutcome
{
    // What now plays; none when this cycle learnt nothing, so what stands should stay.
    std::optional<NowPlaying> nowPlaying;
    // Why Kodi told nothing, in one line for a person; empty otherwise, and always for XBMC.
    std::string problem;
    // The lines of XBMC's reply, for the line store; none when no XBMC reply came.
    std::optional<std::vector<std::string>> lines;
    // A line to write to standard error as it is: which Kodi is followed, once it answers.
    std::string notice;
};

// One look at what the media center plays: fetch it, keep the reply's lines, and settle on the
// text that the whole reply gives. A failed fetch learns nothing. A raised wakeup ends the
// exchange at once, and the cycle learns nothing.
CycleOutcome runCycle(const CyclePlan &plan, const PollLimits &limits = {},
                      const Wakeup *wakeup = nullptr);

// Where the picture of what the cycle found is to be looked for: Kodi's web server for Kodi,
// none for XBMC.
CoverSource coverSourceOf(const CyclePlan &plan, const PollLimits &limits, const Wakeup *wakeup);
