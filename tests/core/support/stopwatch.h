#pragma once

// Limits checked against the clock. A wait given a limit ends once the limit has passed, and a
// busy machine may wake it somewhat later: the sanitizers, Wine, and cores shared with other
// builds. A limit that was ignored would leave the wait to a default of many seconds or to the
// operating system, far beyond that slack.

#include <doctest.h>

#include <chrono>
#include <string>

inline constexpr std::chrono::milliseconds kWakeUpSlack{2000};

// How long has passed since it was made.
class Stopwatch
{
public:
    std::chrono::steady_clock::duration elapsed() const
    {
        return std::chrono::steady_clock::now() - m_start;
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

namespace doctest {

// Durations in failure reports, in milliseconds.
template <class Rep, class Period> struct StringMaker<std::chrono::duration<Rep, Period>>
{
    static String convert(const std::chrono::duration<Rep, Period> &duration)
    {
        const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(duration);
        return (std::to_string(double(microseconds.count()) / 1000) + " ms").c_str();
    }
};

} // namespace doctest
