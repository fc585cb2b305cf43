#pragma once

#include "core/pollcycle.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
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
    // The Kodi that the poller's thread follows between cycles, if any.
    struct Following
    {
        std::unique_ptr<KodiLink> link;
        unsigned generation = 0; // of the start that made it
        // The last link ended with a fault of Kodi's: the next one is told of no more than its
        // own fault, should it come again, so a Kodi that keeps misbehaving costs one line.
        bool lastFaulted = false;
    };
    // One cycle on the poller's thread; none when it found nothing new, as while a link follows
    // the Kodi that the cycle would ask.
    static std::optional<CycleOutcome> runWithLink(const CyclePlan &plan, Shared &shared,
                                                   Following &following);

    MediaCenterProbe &m_probe;
    std::shared_ptr<Shared> m_shared;
};
