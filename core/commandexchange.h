#pragma once

#include "core/httpexchange.h"
#include "core/mediacommand.h"
#include "core/nowplaying.h"

#include <optional>
#include <string>
#include <string_view>

class Wakeup;

// One command to XBMC's HTTP interface at the host and port texts, given what XBMC was last seen
// playing. Empty when XBMC took it (or there was nothing to do), else why not.
std::string commandXbmc(std::string_view host, std::string_view port, const PlayerCommand &command,
                        const NowPlaying &shown, const ExchangeLimits &limits,
                        const Wakeup *wakeup);

// One command to Kodi's web server at the host and port texts, to `player`, the one that plays.
// Empty when Kodi took it, else why not.
std::string commandKodiWebServer(std::string_view host, std::string_view port,
                                 const PlayerCommand &command, std::optional<int> player,
                                 const ExchangeLimits &limits, const Wakeup *wakeup);
