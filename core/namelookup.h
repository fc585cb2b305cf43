#pragma once

#include "core/socketsystem.h"

#include <optional>
#include <string>

// Why a lookup gave no answer in time.
enum class LookupEnd
{
    TimedOut,
    Interrupted,
};

// Looks the host's name up on a thread of its own, since the system's lookup cannot be
// interrupted, and waits for it until the deadline or a raised wakeup. One lookup of a host
// and service runs at a time: whoever asks meanwhile waits for that one, so a name server that
// never answers holds one thread per name, however many cycles ask. A lookup that outlives its
// waiters ends on its own.
struct LookupResult
{
    std::optional<socketsystem::Address> address; // none when no address was found
    std::optional<LookupEnd> unfinished;          // set when the lookup had not ended
};
LookupResult lookUpBefore(socketsystem::Clock::time_point deadline, const std::string &host,
                          const std::string &service, const Wakeup *wakeup);
