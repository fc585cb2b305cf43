#pragma once

#include "nowplaying/windowprobe.h"

// Answers the XBMC question as the test says, and counts how often it was asked.
class FakeProbe final : public XbmcWindowProbe
{
public:
    explicit FakeProbe(bool xbmcRuns = true) : xbmcRuns(xbmcRuns) {}
    bool xbmcWindowExists() override
    {
        ++calls;
        return xbmcRuns;
    }

    bool xbmcRuns;
    int calls = 0;
};
