#include "measure.h"

#include <QDir>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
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

void measureInRounds(std::vector<Contender *> contenders, int rounds,
                     const std::function<void()> &between)
{
    using Clock = std::chrono::steady_clock;
    for (int round = 0; round < rounds; ++round) {
        for (Contender *contender : contenders) {
            for (int i = 0; i < contender->runsPerRound; ++i) {
                const double cpuStart = cpuMicrosNow();
                const Clock::time_point wallStart = Clock::now();
                const bool ok = contender->run();
                const Clock::time_point wallEnd = Clock::now();
                const double cpuEnd = cpuMicrosNow();
                if (!ok)
                    throw std::runtime_error("a run failed: " + contender->name.toStdString());
                contender->wallMicros.push_back(
                    std::chrono::duration<double, std::micro>(wallEnd - wallStart).count());
                contender->cpuMicros.push_back(cpuEnd - cpuStart);
                between();
            }
        }
    }
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2)
        return *middle;
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

namespace {

QByteArray procFile(long pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

long residentKb(long pid)
{
    for (const QByteArray &line : procFile(pid, "status").split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

int openDescriptors(long pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                   .size());
}

double cpuSeconds(long pid)
{
    // The scheduler's own count, in nanoseconds, of each thread alive now: finer than the
    // clock ticks of /proc/PID/stat, which matters for a program that uses little.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    double nanoseconds = 0;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (!schedstat.open(QIODevice::ReadOnly))
            return -1;
        nanoseconds += schedstat.readAll().split(' ').first().toDouble();
    }
    return nanoseconds / 1e9;
}
