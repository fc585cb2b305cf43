#include "core/poller.h"

#include "core/intervals.h"
#include "core/kodilink.h"
#include "core/kodirpc.h"
#include "core/wakeup.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// Everything both threads touch, kept alive by whichever of them holds it last.
struct Poller::Shared
{
    const PollLimits limits;
    Wakeup wakeup;      // raised for each new cycle, each stop and the end
    CoverFinder covers; // the poller's thread alone, as are the albums
    KodiAlbums albums;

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
    // A cycle that its thread has not taken up yet ends here, untouched.
    if (m_shared->planned) {
        m_shared->planned.reset();
        m_shared->cycleRunning = false;
        m_shared->news.cycleEnded = true;
    }
    m_shared->news.outcomes.clear();
    m_shared->wakeup.raise();
}

Poller::News Poller::take()
{
    const std::lock_guard lock(m_shared->mutex);
    return std::exchange(m_shared->news, {});
}

// The wakeup is raised and cleared only under the lock, so a raise that comes while a cycle
// runs is a stop or the end, never the start of that very cycle. Between cycles, the thread
// follows Kodi on its TCP interface when a cycle found it there.
void Poller::work(const std::shared_ptr<Shared> &shared)
{
    Following following;
    std::unique_ptr<KodiLink> &link = following.link;
    std::unique_lock lock(shared->mutex);
    while (!shared->ending) {
        shared->wakeup.clear();
        // After a stop, nothing more comes from the Kodi followed before it.
        if (link && link->over())
            following.memory.lastLinkFaulted = link->faulted();
        if (link && (following.generation != shared->generation || link->over()))
            link.reset();
        const unsigned generation = shared->generation;
        if (!shared->planned) {
            lock.unlock();
            std::vector<CycleOutcome> outcomes;
            if (link)
                outcomes = link->serve();
            else
                shared->wakeup.wait();
            lock.lock();
            if (!outcomes.empty() && generation == shared->generation) {
                for (CycleOutcome &outcome : outcomes)
                    shared->news.outcomes.push_back(std::move(outcome));
                if (shared->wake)
                    shared->wake();
            }
            continue;
        }
        const CyclePlan plan = std::move(*shared->planned);
        shared->planned.reset();
        lock.unlock();
        CycleResult result = runWithLink(plan, *shared, following);
        following.generation = generation;
        lock.lock();
        // A stop may have cut the picture's download short: after it, the item is new.
        if (generation != shared->generation)
            shared->covers = CoverFinder();
        else if (CycleOutcome *outcome = std::get_if<CycleOutcome>(&result))
            shared->news.outcomes.push_back(std::move(*outcome));
        shared->cycleRunning = false;
        shared->news.cycleEnded = true;
        if (shared->wake)
            shared->wake();
    }
    shared->workerEnded = true;
    shared->workerEnd.notify_all();
}

Poller::CycleResult Poller::runWithLink(const CyclePlan &plan, Shared &shared, Following &following)
{
    std::unique_ptr<KodiLink> &link = following.link;
    const PollLimits &limits = shared.limits;
    CycleSight sight{plan.found,
                     plan.host,
                     plan.port,
                     limits.kodiTcp,
                     link ? std::optional(link->hosts()) : std::nullopt,
                     following.memory,
                     std::nullopt,
                     PollClock::now()};
    CycleChoice choice = chooseCycle(sight);
    if (std::holds_alternative<KeepFollowing>(choice.ask))
        return NothingNew{};
    link.reset();
    sight.following.reset();
    if (const auto *follow = std::get_if<FollowKodiTcp>(&choice.ask)) {
        CoverSource cover = CoverOnThisComputer{};
        if (follow->webServer)
            cover = CoverFromKodiWebServer{*follow->webServer, limits.kodi, &shared.wakeup};
        KodiLink::Opened opened = KodiLink::open(follow->hosts, follow->port, limits.kodi.connect,
                                                 std::move(cover), &shared.wakeup);
        if (opened.link) {
            link = std::move(opened.link);
            following.memory = choice.memory;
            if (!follow->announce)
                return NothingNew{};
            CycleOutcome followed;
            followed.notice = "following " + link->name() + " on its TCP interface";
            return followed;
        }
        if (opened.error == ConnectError::Interrupted)
            return CutShort{};
        sight.tcpFailure = opened.error;
        sight.now = PollClock::now();
        choice = chooseCycle(sight);
    }
    following.memory = choice.memory;
    if (std::holds_alternative<WaitForKodiTcp>(choice.ask))
        return NothingNew{};
    return carryOut(choice.ask, shared);
}

CycleOutcome Poller::carryOut(const CycleAsk &ask, Shared &shared)
{
    const PollLimits &limits = shared.limits;
    CycleOutcome outcome;
    CoverSource cover;
    if (const auto *xbmc = std::get_if<AskXbmc>(&ask)) {
        outcome = askXbmc(xbmc->host, xbmc->port, limits.xbmc, &shared.wakeup);
    } else if (const auto *kodi = std::get_if<AskKodiWebServer>(&ask)) {
        outcome = askKodiWebServer(kodi->host, kodi->port, kodi->unreachablePlaysNothing,
                                   limits.kodi, shared.albums, &shared.wakeup);
        if (const std::optional<HttpTarget> webServer = kodiTarget(kodi->host, kodi->port))
            cover = CoverFromKodiWebServer{*webServer, limits.kodi, &shared.wakeup};
    } else {
        outcome.nowPlaying = NowPlaying{};
        outcome.problem = std::get<NothingPlays>(ask).why;
    }
    // Each item's picture is looked for once, while the cycle runs.
    if (outcome.nowPlaying)
        outcome.nowPlaying->cover = shared.covers.coverOf(*outcome.nowPlaying, cover);
    return outcome;
}
