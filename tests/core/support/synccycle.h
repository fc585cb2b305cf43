#pragma once

#include "refusingport.h"

#include "core/poller.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Whole cycles as the window runs them, through the poller, but waited for on the caller's
// thread: for tests and benchmarks that look at one cycle at a time, each of which tells what it
// found. Kodi's TCP interface is
// asked on a port that refuses, on no host of this computer, so that a Kodi running here changes
// nothing.
class SyncCycle
{
public:
    explicit SyncCycle(MediaCenterProbe &probe, PollLimits limits = {})
        : m_poller(
              probe, [this] { newsCame(); }, withoutLocalKodi(limits))
    {}

    CycleOutcome run(std::string_view host, std::string_view port) const
    {
        if (!m_poller.startCycle(host, port))
            throw std::logic_error("a cycle still runs");
        Poller::News news;
        while (!news.cycleEnded) {
            {
                std::unique_lock lock(m_mutex);
                m_newsCame.wait(lock, [this] { return m_news; });
                m_news = false;
            }
            Poller::News more = m_poller.collectNews();
            for (CycleOutcome &outcome : more.outcomes)
                news.outcomes.push_back(std::move(outcome));
            news.cycleEnded = more.cycleEnded;
        }
        if (news.outcomes.size() != 1)
            throw std::logic_error("a cycle without one outcome");
        return std::move(news.outcomes.front());
    }

private:
    static PollLimits withoutLocalKodi(PollLimits limits)
    {
        static const RefusingPort refusing;
        limits.kodiTcp = {refusing.portText(), {}};
        return limits;
    }

    void newsCame() const
    {
        const std::lock_guard lock(m_mutex);
        m_news = true;
        m_newsCame.notify_one();
    }

    // Mutable: a cycle changes nothing that a caller of run() can see.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_newsCame;
    mutable bool m_news = false;
    mutable Poller m_poller; // last: it goes first, before what its news reaches
};
