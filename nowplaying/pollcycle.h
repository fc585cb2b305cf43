#pragma once

#include "nowplaying/httpexchange.h"
#include "nowplaying/nowplaying.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class MediaCenterProbe;

struct PollLimits
{
    ExchangeLimits xbmc;
    // Kodi may run on another machine, which may be off: the window must not freeze for long.
    ExchangeLimits kodi{std::chrono::seconds(3), std::chrono::seconds(5)};
};

struct CycleOutcome
{
    // What now plays; none when this cycle learnt nothing, so what stands should stay.
    std::optional<NowPlaying> nowPlaying;
    // Why Kodi told nothing, in one line for a person; empty otherwise, and always for XBMC.
    std::string problem;
};

// One look at what the media center plays: probe for its window, fetch what plays, keep the
// reply's lines, and settle on the text that the whole reply gives.
class PollCycle
{
public:
    explicit PollCycle(MediaCenterProbe &probe, PollLimits limits = {})
        : m_probe(probe), m_limits(limits)
    {}

    // A failed fetch leaves the line store as it was and learns nothing. The line store holds
    // XBMC's lines only: Kodi's replies leave it alone. A host text that starts with kodi://
    // asks Kodi at the rest without looking for a window.
    CycleOutcome run(std::string_view host, std::string_view port,
                     std::vector<std::string> &lineStore) const;

private:
    MediaCenterProbe &m_probe;
    PollLimits m_limits;
};
