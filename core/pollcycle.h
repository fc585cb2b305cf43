#pragma once

#include "core/httpexchange.h"
#include "core/intervals.h"
#include "core/nowplaying.h"
#include "core/windowprobe.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KodiAlbums;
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
    // A command to a web server, from the moment it is handed to the poller: its caller waits.
    ExchangeLimits commands{kKodiConnectLimit, kKodiReplyWait, kKodiExchangeLimit};
};

// What the window's thread saw as a cycle started: the probe's answer and the texts of the host
// and port boxes.
struct CyclePlan
{
    // Which media center the probe found; None, without asking it, when the host text names Kodi
    // directly with kodi://.
    MediaCenter found = MediaCenter::None;
    std::string host;
    std::string port;
};

// A host text that starts with kodi:// needs no probe: the window probe is asked only otherwise.
CyclePlan planCycle(MediaCenterProbe &probe, std::string_view host, std::string_view port);

struct CycleOutcome
{
    // What now plays; none when this cycle learnt nothing, so what stands should stay.
    std::optional<NowPlaying> nowPlaying;
    // Why Kodi told nothing, in one line for a person; empty otherwise, and always for XBMC.
    std::string problem;
    // A line to write to standard error as it is: which Kodi is followed, once it answers.
    std::string notice;
    // Which of Kodi's players plays it, which commands go to; none when none plays, or XBMC told.
    std::optional<int> kodiPlayer{};
};

// One look at what XBMC plays: fetch its page, and settle on the text
// that the whole reply gives. A failed fetch learns nothing. A raised wakeup ends the exchange at
// once, and the cycle learns nothing.
CycleOutcome askXbmc(std::string_view host, std::string_view port, const ExchangeLimits &limits,
                     const Wakeup *wakeup);

// One exchange with Kodi's web server at the host and port texts. A Kodi that cannot be reached
// plays nothing when `unreachablePlaysNothing`, else the cycle learns nothing but why.
CycleOutcome askKodiWebServer(std::string_view host, std::string_view port,
                              bool unreachablePlaysNothing, const ExchangeLimits &limits,
                              KodiAlbums &albums, const Wakeup *wakeup);
