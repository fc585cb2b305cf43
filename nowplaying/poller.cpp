#include "nowplaying/poller.h"

#include "nowplaying/wakeup.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

// How long the program's end waits for the poller's thread before leaving it behind: only a
// name lookup, which nothing can interrupt, takes longer to end.
constexpr auto kEndWait = 300ms;

} // namespace

// Everything both threads touch, kept alive by whichever of them holds it last.
struct Poller::Shared
{
    const PollLimits limits;
    Wakeup wakeup;      // raised for each new cycle, each stop and the end
    CoverFinder covers; // the poller's thread alone

    std::mutex mutex;
    Wake wake;                        // none once the poller is gone
    std::optional<CyclePlan> planned; // the cycle to run next
    unsigned generation = 0;          // counts the stops: a cycle of an older one is dropped
    bool cycleRunning = false;
    bool ending = false;
    News news;
    bool workerEnded = false;
    std::condition_variable workerEnd;

    Shared(PollLimits limits, Wake wake) : limits(limits), wake(std::move(wake)) {}
};

Poller::Poller(MediaCenterProbe &probe, Wake wake, PollLimits limits)
    : m_probe(probe), m_shared(std::make_shared<Shared>(limits, std::move(wake)))
{
    std::thread([shared = m_shared] { work(shared); }).detach();
}

Poller::~Poller()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->ending = true;
    m_shared->wake = nullptr;
    m_shared->wakeup.raise();
    // Every wait of the exchange watches the wakeup, so the thread ends at once unless it waits
    // on a name server; then it is left to end on its own, holding what it uses.
    m_shared->workerEnd.wait_for(lock, kEndWait, [this] { return m_shared->workerEnded; });
}

bool Poller::startCycle(std::string_view host, std::string_view port)
{
    {
        const std::lock_guard lock(m_shared->mutex);
        if (m_shared->cycleRunning)
            return false;
    }
    // The probe asks the window system, which only the window's thread may.
    CyclePlan plan = planCycle(m_probe, host, port);
    const std::lock_guard lock(m_shared->mutex);
    m_shared->planned = std::move(plan);
    m_shared->cycleRunning = true;
    m_shared->news.cycleEnded = false;
    m_shared->wakeup.raise();
    return true;
}

void Poller::stop()
{
    const std::lock_guard lock(m_shared->mutex);
    ++m_shared->generation;
    m_shared->planned.reset();
    m_shared->news.outcomes.clear();
    m_shared->wakeup.raise();
}

Poller::News Poller::take()
{
    const std::lock_guard lock(m_shared->mutex);
    return std::exchange(m_shared->news, {});
}

// The wakeup is raised and cleared only under the lock, so a raise that comes while a cycle
// runs is a stop or the end, never the start of that very cycle.
void Poller::work(const std::shared_ptr<Shared> &shared)
{
    std::unique_lock lock(shared->mutex);
    while (!shared->ending) {
        shared->wakeup.clear();
        if (!shared->planned) {
            lock.unlock();
            shared->wakeup.wait();
            lock.lock();
            continue;
        }
        const CyclePlan plan = std::move(*shared->planned);
        shared->planned.reset();
        const unsigned generation = shared->generation;
        lock.unlock();
        CycleOutcome outcome = runCycle(plan, shared->limits, &shared->wakeup);
        // Each item's picture is looked for once, while the cycle runs.
        if (outcome.nowPlaying) {
            outcome.nowPlaying->cover = shared->covers.coverOf(
                *outcome.nowPlaying, coverSourceOf(plan, shared->limits, &shared->wakeup));
        }
        lock.lock();
        // A stop may have cut the picture's download short: after it, the item is new.
        if (generation != shared->generation)
            shared->covers = CoverFinder();
        if (generation == shared->generation)
            shared->news.outcomes.push_back(std::move(outcome));
        shared->cycleRunning = false;
        shared->news.cycleEnded = true;
        if (shared->wake)
            shared->wake();
    }
    shared->workerEnded = true;
    shared->workerEnd.notify_all();
}
