#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

// The median wall time of `runs` runs, in microseconds, for the benchmarks of the core alone,
// which build for Windows too. A failed run ends the program: its figures would mean nothing.
inline double medianMicros(int runs, const std::function<bool()> &run)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> micros;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        if (!run()) {
            std::fprintf(stderr, "a run failed\n");
            std::exit(1);
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::nth_element(micros.begin(), micros.begin() + runs / 2, micros.end());
    return micros[runs / 2];
}
