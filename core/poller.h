#pragma once

#include "core/cyclechoice.h"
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
    // call take() soon (post it a message), and return.
    using Wake = std::function<void()>;

    Poller(MediaCenterProbe &probe, Wake wake, PollLimits limits = {});
    // Ends the running cycle at once: it waits on no peer.
    ~Poller();
    Poller(const Poller &) = delete;
    Poller &operator=(const Poller &) = delete;

    // Probes the desktop and starts a cycle with the texts of the host and port boxes. False,
    // and nothing done, while the last cycle still runs: one cycle runs at a time.
    bool startCycle(std::string_view host, std::string_view port);

    // Polling pauses: whatever the running cycle finds is dropped, and it ends soon.
    void stop();

    struct News
    {
        std::vector<CycleOutcome> outcomes; // in the order they were found
        bool cycleEnded = false;            // the last cycle started has ended
    };
    // What came since the last call.
    News take();

private:
    struct Shared;
    static void work(const std::shared_ptr<Shared> &shared);
    // The Kodi that the poller's thread follows between cycles, if any, and what it keeps of
    // Kodi's TCP interface from one cycle to the next.
    struct Following
    {
        std::unique_ptr<KodiLink> link;
        unsigned generation = 0; // of the start that made it
        KodiTcpMemory memory;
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

    MediaCenterProbe &m_probe;
    std::shared_ptr<Shared> m_shared;
};
