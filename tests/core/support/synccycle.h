#pragma once

#include "nowplaying/pollcycle.h"

#include <string>
#include <string_view>
#include <vector>

// One whole cycle on the caller's thread, the probe included, for tests and benchmarks that
// look at a cycle's work alone: a reply's lines go into the line store as the window keeps them.
class SyncCycle
{
public:
    explicit SyncCycle(MediaCenterProbe &probe, PollLimits limits = {})
        : m_probe(probe), m_limits(limits)
    {}

    CycleOutcome run(std::string_view host, std::string_view port,
                     std::vector<std::string> &lineStore) const
    {
        CycleOutcome outcome = runCycle(planCycle(m_probe, host, port), m_limits);
        if (outcome.lines)
            lineStore = *outcome.lines;
        return outcome;
    }

private:
    MediaCenterProbe &m_probe;
    PollLimits m_limits;
};
