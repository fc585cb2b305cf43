#include "core/nowplaying.h"

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

std::chrono::milliseconds Progress::positionAt(Clock::time_point now) const
{
    const auto moved = std::chrono::duration_cast<std::chrono::milliseconds>(now - at);
    auto reached = position + std::chrono::milliseconds(std::llround(double(moved.count()) * rate));
    reached = std::max(reached, 0ms);
    return duration ? std::min(reached, *duration) : reached;
}

bool Progress::operator==(const Progress &other) const
{
    if (duration != other.duration || rate != other.rate)
        return false;
    const Clock::time_point later = std::max(at, other.at);
    const auto apart = positionAt(later) - other.positionAt(later);
    return std::chrono::abs(apart) <= 1s;
}
