#pragma once

#include "nowplaying/windowprobe.h"

#include <stdexcept>
#include <string>

// Answers the XBMC question as the test says, or fails, and counts how often it was asked.
class FakeProbe final : public XbmcWindowProbe
{
public:
    explicit FakeProbe(bool xbmcRuns = true) : xbmcRuns(xbmcRuns) {}
    bool xbmcWindowExists() override
    {
        ++calls;
        if (!failure.empty())
            throw std::runtime_error(failure);
        return xbmcRuns;
    }

    bool xbmcRuns;
    std::string failure; // raised from the probe when not empty
    int calls = 0;
};
