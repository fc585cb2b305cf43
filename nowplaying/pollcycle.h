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
};

struct CycleOutcome
{
    // What now plays; none when this cycle learnt nothing, so what stands should stay.
    std::optional<NowPlaying> nowPlaying;
};

// One look at what the media center plays: probe for its window, fetch what plays, keep the
// reply's lines, and settle on the text that the whole reply gives.
class PollCycle
{
public:
    explicit PollCycle(MediaCenterProbe &probe, PollLimits limits = {})
        : m_probe(probe), m_limits(limits)
    {}

    // A failed fetch leaves the line store as it was and learns nothing.
    CycleOutcome run(std::string_view host, std::string_view port,
                     std::vector<std::string> &lineStore) const;

private:
    MediaCenterProbe &m_probe;
    PollLimits m_limits;
};
