#include "measure.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

double cpuMicrosNow()
{
    timespec self{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &self);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const auto micros = [](const timeval &t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); };
    return double(self.tv_sec) * 1e6 + double(self.tv_nsec) / 1e3 + micros(children.ru_utime) +
           micros(children.ru_stime);
}

void measureInRounds(const std::vector<Contender *> &contenders, int rounds,
                     const std::function<void()> &between)
{
    using Clock = std::chrono::steady_clock;
    for (int round = 0; round < rounds; ++round) {
        for (Contender *contender : contenders) {
            if (contender->beforeRound) {
                contender->beforeRound();
                between();
            }
            for (int i = 0; i < contender->runsPerRound; ++i) {
                const double cpuStart = cpuMicrosNow();
                const Clock::time_point wallStart = Clock::now();
                const bool ok = contender->run();
                const Clock::time_point wallEnd = Clock::now();
                const double cpuEnd = cpuMicrosNow();
                if (!ok)
                    throw std::runtime_error("a run failed: " + contender->name);
                contender->wallMicros.push_back(
                    std::chrono::duration<double, std::micro>(wallEnd - wallStart).count());
                contender->cpuMicros.push_back(cpuEnd - cpuStart);
                between();
            }
        }
    }
}

void warmThenMeasure(const std::vector<Contender *> &contenders, int rounds,
                     const std::function<void()> &between)
{
    measureInRounds(contenders, 1, between);
    for (Contender *contender : contenders) {
        contender->wallMicros.clear();
        contender->cpuMicros.clear();
    }
    measureInRounds(contenders, rounds, between);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2)
        return *middle;
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

namespace {

std::filesystem::path procPath(long pid)
{
    return std::filesystem::path("/proc") / std::to_string(pid);
}

} // namespace

long residentKb(long pid)
{
    std::ifstream status(procPath(pid) / "status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return -1;
}

int openDescriptors(long pid)
{
    std::error_code error;
    const std::filesystem::directory_iterator descriptors(procPath(pid) / "fd", error);
    return error ? -1 : int(std::distance(begin(descriptors), end(descriptors)));
}

double cpuSeconds(long pid)
{
    // The scheduler's own count, in nanoseconds, of each thread alive now: finer than the
    // clock ticks of /proc/PID/stat, which matters for a program that uses little.
    double nanoseconds = 0;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator(procPath(pid) / "task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double runNanoseconds = 0;
        if (!(schedstat >> runNanoseconds))
            return -1;
        nanoseconds += runNanoseconds;
    }
    return error ? -1 : nanoseconds / 1e9;
}
