#pragma once

#include "core/windowprobe.h"

#include <stdexcept>
#include <string>

// Answers which media center runs as the test says, or fails, and counts how often it was asked.
class FakeProbe final : public MediaCenterProbe
{
public:
    explicit FakeProbe(MediaCenter running = MediaCenter::Xbmc) : running(running) {}
    MediaCenter runningMediaCenter() override
    {
        ++calls;
        if (!failure.empty())
            throw std::runtime_error(failure);
        return running;
    }

    MediaCenter running;
    std::string failure; // raised from the probe when not empty
    int calls = 0;
};
