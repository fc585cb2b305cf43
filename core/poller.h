#pragma once

#include "core/cyclechoice.h"
#include "core/mediacommand.h"
#include "core/pollcycle.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

class KodiLink;

// Runs each poll cycle's exchange on a thread of its own, so that the window's thread never
// waits on a peer, and hands what each cycle found back to the window's thread. Every call is
// made on the window's thread; only `wake` is called from the poller's thread.
class Poller
{
public:
    // Called on the poller's thread whenever news waits; it must only ask the window's thread to
    // call collectNews() soon (post it a message), and return.
    using Wake = std::function<void()>;

    Poller(MediaCenterProbe &probe, Wake wake, PollLimits limits = {});
    // Ends the running cycle at once: it waits on no peer.
    ~Poller();
    Poller(const Poller &) = delete;
    Poller &operator=(const Poller &) = delete;

    // Probes the desktop and starts a cycle with the texts of the host and port boxes. False,
    // and nothing done, while the last cycle still runs: one cycle runs at a time.
    bool startCycle(std::string_view host, std::string_view port);

    // Polling pauses: whatever the running cycle finds is dropped, and it ends soon. Commands
    // go nowhere until a cycle finds a media center again.
    void stop();

    // Hands the command over to the poller's thread, which sends it to the media center that
    // the last cycle asked: over the link that follows Kodi, or to the web server. Its result
    // comes in the news, under the ticket returned, within the commands' limit of now unless a
    // cycle that runs takes longer; an exchange under way is not cut short for it.
    CommandTicket command(const PlayerCommand &command);

    struct News
    {
        std::vector<CycleOutcome> outcomes; // in the order they were found
        bool cycleEnded = false;            // the last cycle started has ended
        std::vector<CommandResult> commandResults;
    };
    // What came since the last call.
    News collectNews();

private:
    struct Shared;
    static void work(const std::shared_ptr<Shared> &shared);
    // The Kodi that the poller's thread follows between cycles, if any, and what it keeps of
    // Kodi's TCP interface from one cycle to the next.
    struct XbmcPeer
    {
        std::string host;
        std::string port;
        NowPlaying shown; // what XBMC was last seen playing: its pause toggles
    };
    struct KodiWebServerPeer
    {
        std::string host;
        std::string port;
        std::optional<int> player;
    };
    // Where commands go without a link: the media center that the last cycle asked, if any.
    using CommandPeer = std::variant<std::monostate, XbmcPeer, KodiWebServerPeer>;
    struct Following
    {
        std::unique_ptr<KodiLink> link;
        unsigned generation = 0; // of the start that made it
        KodiTcpMemory memory;
        CommandPeer peer;
        std::vector<CommandResult> answered; // not handed over yet
    };
    struct QueuedCommand
    {
        CommandTicket ticket;
        PlayerCommand command;
        PollClock::time_point deadline;
    };
    // What one cycle on the poller's thread came to: an outcome to hand over; nothing new, so
    // what stands stays and no line is written; or nothing, as a stop or the end cut it short.
    struct NothingNew
    {
    };
    struct CutShort
    {
    };
    using CycleResult = std::variant<CycleOutcome, NothingNew, CutShort>;
    // Carries out what chooseCycle() tells for the plan, with the link that follows Kodi.
    static CycleResult runWithLink(const CyclePlan &plan, Shared &shared, Following &following);
    // The exchange that the ask tells of, and the picture of what it found.
    static CycleResult carryOut(const CycleAsk &ask, Shared &shared);
    // Where commands go after the cycle that asked so and found `outcome`, if it found any.
    static CommandPeer peerOf(const CycleAsk &ask, const CycleOutcome *outcome,
                              const CommandPeer &before);
    static std::vector<CycleOutcome> send(const std::vector<QueuedCommand> &commands,
                                          Shared &shared, Following &following);
    static std::string sendOverHttp(const QueuedCommand &queued, Shared &shared,
                                    const CommandPeer &peer);
    // Under the lock: hands over the commands' results; true when there were any.
    static bool handOverAnswers(Shared &shared, Following &following);
    // Under the lock: hands over what came between cycles, unless a stop came meanwhile, and the
    // commands' results, and wakes the window's thread when there was any.
    static void handOverBetweenCycles(std::vector<CycleOutcome> outcomes, unsigned generation,
                                      Shared &shared, Following &following);

    MediaCenterProbe &m_probe;
    std::shared_ptr<Shared> m_shared;
};
