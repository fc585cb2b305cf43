#pragma once

#include "common/output.h"

#include <optional>
#include <string>

// Shows an output each new state as the controller does: the first whole, then each change by
// the program's one rule (changedParts), to an output that shows a part that changed.
class OutputFeed
{
public:
    explicit OutputFeed(Output &output) : m_output(output) {}

    std::optional<std::string> operator()(const NowPlaying &nowPlaying)
    {
        const NowPlayingParts changed =
            m_before ? changedParts(*m_before, nowPlaying) : NowPlayingParts::every();
        m_before = nowPlaying;
        return showChange(m_output, nowPlaying, changed);
    }

private:
    Output &m_output;
    std::optional<NowPlaying> m_before;
};
