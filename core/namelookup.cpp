#include "core/namelookup.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;
using socketsystem::Clock;

struct Lookup
{
    std::optional<std::optional<socketsystem::Address>> result; // set once it has ended
    std::condition_variable ended;
};

// The lookups running now, by host and service. A lookup leaves when it ends.
struct Running
{
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<Lookup>> lookups;
};

Running &running()
{
    // Never destroyed: a lookup that outlives main still reaches it when it ends.
    static Running *const instance = new Running;
    return *instance;
}

std::shared_ptr<Lookup> joinOrStart(const std::string &host, const std::string &service)
{
    Running &all = running();
    const std::lock_guard lock(all.mutex);
    std::shared_ptr<Lookup> &lookup = all.lookups[{host, service}];
    if (lookup)
        return lookup;
    lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, service] {
        std::optional<socketsystem::Address> address = socketsystem::resolve(host, service, false);
        Running &all = running();
        const std::lock_guard lock(all.mutex);
        lookup->result.emplace(std::move(address));
        all.lookups.erase({host, service});
        lookup->ended.notify_all();
    }).detach();
    return lookup;
}

} // namespace

LookupResult lookUpBefore(Clock::time_point deadline, const std::string &host,
                          const std::string &service, const Wakeup *wakeup)
{
    const std::shared_ptr<Lookup> lookup = joinOrStart(host, service);
    Running &all = running();
    std::unique_lock lock(all.mutex);
    // The wakeup is no condition variable: it is looked at between short waits, which only
    // happen while a name server is slow.
    while (!lookup->result) {
        if (wakeup && socketsystem::raised(*wakeup))
            return {std::nullopt, LookupEnd::Interrupted};
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return {std::nullopt, LookupEnd::TimedOut};
        lookup->ended.wait_until(lock, std::min(deadline, now + 20ms));
    }
    return {*lookup->result, std::nullopt};
}

namespace socketsystem {

std::optional<Address> resolve(const std::string &host, const std::string &service,
                               bool numericOnly)
{
    if (std::optional<Address> address = lookUp(host, service, false, numericOnly))
        return address;
    return lookUp(host, service, true, numericOnly);
}

} // namespace socketsystem
