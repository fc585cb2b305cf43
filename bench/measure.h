#pragma once

#include <functional>
#include <string>
#include <vector>

// One way of doing the work under comparison, and what each run of it cost.
struct Contender
{
    Contender(std::string name, std::function<bool()> run)
        : name(std::move(name)), run(std::move(run))
    {}

    std::string name;
    std::function<bool()> run; // false: the run failed, and the figures would mean nothing
    int runsPerRound = 1;
    // Runs untimed before this contender's runs of each round, to set the scene for them.
    std::function<void()> beforeRound;
    std::vector<double> wallMicros;
    std::vector<double> cpuMicros; // this process and the children it waited for
};

// Runs every contender `runsPerRound` times per round, round after round, so that whatever
// the machine does meanwhile falls on all of them alike. `between` runs untimed after each run.
// Throws when a run fails.
void measureInRounds(const std::vector<Contender *> &contenders, int rounds,
                     const std::function<void()> &between);

// One untimed round, to warm caches, lazy set-up and the first connections, then `rounds`
// timed ones.
void warmThenMeasure(const std::vector<Contender *> &contenders, int rounds,
                     const std::function<void()> &between);

double median(std::vector<double> values);

// This process's CPU time plus that of the children it has waited for, in microseconds.
double cpuMicrosNow();

// Resident memory in kB and open descriptors of a process, from /proc.
long residentKb(long pid);
int openDescriptors(long pid);
// CPU time of a process's threads, in seconds.
double cpuSeconds(long pid);
