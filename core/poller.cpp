#include "core/poller.h"

#include "core/commandexchange.h"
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
    std::vector<QueuedCommand> commands; // not taken up yet
    CommandTicket lastTicket = 0;
    // The thread waits on the wakeup, or on Kodi between cycles: a new cycle or a command may end
    // the wait. Raised at any other time, the wakeup would cut an exchange short.
    bool idle = false;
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
    // Busy with commands, the thread takes the cycle up once they are sent.
    if (m_shared->idle)
        m_shared->wakeup.raise();
    return true;
}

CommandTicket Poller::command(const PlayerCommand &command)
{
    const std::lock_guard lock(m_shared->mutex);
    const CommandTicket ticket = ++m_shared->lastTicket;
    const ExchangeLimits &limits = m_shared->limits.commands;
    m_shared->commands.push_back(
        {ticket, command, PollClock::now() + limits.whole.value_or(kKodiExchangeLimit)});
    if (m_shared->idle)
        m_shared->wakeup.raise();
    return ticket;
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

Poller::News Poller::collectNews()
{
    const std::lock_guard lock(m_shared->mutex);
    return std::exchange(m_shared->news, {});
}

// The wakeup is raised and cleared only under the lock, so a raise that comes while a cycle or a
// command runs is a stop or the end, never the start of that very cycle. Between cycles, the
// thread follows Kodi on its TCP interface when a cycle found it there, and sends the commands
// that come, before any cycle.
void Poller::work(const std::shared_ptr<Shared> &shared)
{
    Following following;
    std::unique_ptr<KodiLink> &link = following.link;
    std::unique_lock lock(shared->mutex);
    while (!shared->ending) {
        shared->wakeup.clear();
        // After a stop, nothing more comes from the media center followed before it, nor goes
        // to it.
        if (link && link->over())
            following.memory.lastLinkFaulted = link->faulted();
        if (link && (following.generation != shared->generation || link->over())) {
            std::vector<CommandResult> dropped = link->abandonCommands("polling stopped");
            following.answered.insert(following.answered.end(), dropped.begin(), dropped.end());
            link.reset();
        }
        if (following.generation != shared->generation)
            following.peer = {};
        const unsigned generation = shared->generation;
        if (!shared->commands.empty()) {
            const std::vector<QueuedCommand> commands = std::exchange(shared->commands, {});
            lock.unlock();
            std::vector<CycleOutcome> outcomes = send(commands, *shared, following);
            lock.lock();
            handOverBetweenCycles(std::move(outcomes), generation, *shared, following);
            continue;
        }
        if (!shared->planned) {
            shared->idle = true;
            lock.unlock();
            std::vector<CycleOutcome> outcomes;
            if (link)
                outcomes = link->serve();
            else
                shared->wakeup.wait();
            lock.lock();
            shared->idle = false;
            handOverBetweenCycles(std::move(outcomes), generation, *shared, following);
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
        handOverAnswers(*shared, following);
        if (shared->wake)
            shared->wake();
    }
    shared->workerEnded = true;
    shared->workerEnd.notify_all();
}

void Poller::handOverBetweenCycles(std::vector<CycleOutcome> outcomes, unsigned generation,
                                   Shared &shared, Following &following)
{
    if (generation != shared.generation)
        outcomes.clear();
    for (CycleOutcome &outcome : outcomes)
        shared.news.outcomes.push_back(std::move(outcome));
    if ((handOverAnswers(shared, following) || !outcomes.empty()) && shared.wake)
        shared.wake();
}

bool Poller::handOverAnswers(Shared &shared, Following &following)
{
    if (following.link) {
        std::vector<CommandResult> answered = following.link->takeAnswered();
        following.answered.insert(following.answered.end(), answered.begin(), answered.end());
    }
    if (following.answered.empty())
        return false;
    std::vector<CommandResult> &results = shared.news.commandResults;
    results.insert(results.end(), following.answered.begin(), following.answered.end());
    following.answered.clear();
    return true;
}

std::vector<CycleOutcome> Poller::send(const std::vector<QueuedCommand> &commands, Shared &shared,
                                       Following &following)
{
    std::vector<CycleOutcome> outcomes;
    for (const QueuedCommand &queued : commands) {
        if (following.link && !following.link->over()) {
            std::vector<CycleOutcome> more = following.link->command(queued.ticket, queued.command);
            outcomes.insert(outcomes.end(), more.begin(), more.end());
            continue;
        }
        following.answered.push_back({queued.ticket, sendOverHttp(queued, shared, following.peer)});
    }
    return outcomes;
}

std::string Poller::sendOverHttp(const QueuedCommand &queued, Shared &shared,
                                 const CommandPeer &peer)
{
    if (std::holds_alternative<std::monostate>(peer))
        return std::string(kNoMediaCenterFollowed);
    const PollClock::time_point now = PollClock::now();
    if (now >= queued.deadline) {
        return "the command was not sent: asking the media center what plays took longer than a "
               "command may wait";
    }
    ExchangeLimits limits = shared.limits.commands;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(queued.deadline - now);
    limits.whole = limits.whole ? std::min(*limits.whole, left) : left;
    if (const auto *xbmc = std::get_if<XbmcPeer>(&peer))
        return commandXbmc(xbmc->host, xbmc->port, queued.command, xbmc->shown, limits,
                           &shared.wakeup);
    const auto &kodi = std::get<KodiWebServerPeer>(peer);
    return commandKodiWebServer(kodi.host, kodi.port, queued.command, kodi.player, limits,
                                &shared.wakeup);
}

Poller::CommandPeer Poller::peerOf(const CycleAsk &ask, const CycleOutcome *outcome,
                                   const CommandPeer &before)
{
    if (const auto *xbmc = std::get_if<AskXbmc>(&ask)) {
        XbmcPeer peer{xbmc->host, xbmc->port, {}};
        // A fetch that failed learnt nothing: XBMC plays on as it was last seen.
        const auto *last = std::get_if<XbmcPeer>(&before);
        if (outcome && outcome->nowPlaying)
            peer.shown = *outcome->nowPlaying;
        else if (last && last->host == peer.host && last->port == peer.port)
            peer.shown = last->shown;
        return peer;
    }
    if (const auto *kodi = std::get_if<AskKodiWebServer>(&ask))
        return KodiWebServerPeer{kodi->host, kodi->port,
                                 outcome ? outcome->kodiPlayer : std::nullopt};
    return {};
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
    if (link) {
        std::vector<CommandResult> dropped =
            link->abandonCommands("Quillcast turned to another media center");
        following.answered.insert(following.answered.end(), dropped.begin(), dropped.end());
    }
    link.reset();
    sight.following.reset();
    // Until this cycle has asked, commands go nowhere.
    const CommandPeer before = std::exchange(following.peer, {});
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
    CycleResult result = carryOut(choice.ask, shared);
    following.peer = peerOf(choice.ask, std::get_if<CycleOutcome>(&result), before);
    return result;
}

namespace {

// One lambda per alternative of a variant, for std::visit: an alternative without one is a
// compile error, not a throw on the poller's thread.
template <typename... Lambdas> struct Overloaded : Lambdas...
{
    using Lambdas::operator()...;
};
template <typename... Lambdas> Overloaded(Lambdas...) -> Overloaded<Lambdas...>;

} // namespace

Poller::CycleResult Poller::carryOut(const CycleAsk &ask, Shared &shared)
{
    const PollLimits &limits = shared.limits;
    CoverSource cover;
    CycleResult result = std::visit(
        Overloaded{
            [&](const AskXbmc &xbmc) -> CycleResult {
                return askXbmc(xbmc.host, xbmc.port, limits.xbmc, &shared.wakeup);
            },
            [&](const AskKodiWebServer &kodi) -> CycleResult {
                if (const std::optional<HttpTarget> webServer = kodiTarget(kodi.host, kodi.port))
                    cover = CoverFromKodiWebServer{*webServer, limits.kodi, &shared.wakeup};
                return askKodiWebServer(kodi.host, kodi.port, kodi.unreachablePlaysNothing,
                                        limits.kodi, shared.albums, &shared.wakeup);
            },
            [](const NothingPlays &nothing) -> CycleResult {
                CycleOutcome outcome;
                outcome.nowPlaying = NowPlaying{};
                outcome.problem = nothing.why;
                return outcome;
            },
            [](const WaitForKodiTcp &) -> CycleResult { return NothingNew{}; },
            // Both were carried out before the exchange: the link that follows is kept, or
            // was opened, or its failure chose again, and a second choice never follows.
            [](const KeepFollowing &) -> CycleResult { return NothingNew{}; },
            [](const FollowKodiTcp &) -> CycleResult { return NothingNew{}; },
        },
        ask);
    // Each item's picture is looked for once, while the cycle runs.
    if (auto *outcome = std::get_if<CycleOutcome>(&result); outcome && outcome->nowPlaying)
        outcome->nowPlaying->cover = shared.covers.coverOf(*outcome->nowPlaying, cover);
    return result;
}
