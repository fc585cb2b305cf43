// Name lookups that never end, as with a name server that never answers: the library preloaded
// into this test (hanging-resolver) holds every lookup of a name under "hang.invalid" for ever
// and writes each one to the file HANGING_RESOLVER_LOG names.

#include "core/namelookup.h"
#include "core/wakeup.h"

#include <doctest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// The lookups of hanging names begun so far, one per line.
std::string hangingLookups()
{
    const char *log = std::getenv("HANGING_RESOLVER_LOG");
    REQUIRE_MESSAGE(log, "run with the hanging-resolver library preloaded");
    std::ifstream file(log);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The lookups begun so far, once they are `expected` or after 5 s. A lookup's thread writes its
// line only when it gets to the resolver, which may come after the wait that started it gave up.
std::string hangingLookupsOnceThey(const std::string &expected)
{
    const Clock::time_point deadline = Clock::now() + 5s;
    std::string lookups = hangingLookups();
    while (lookups != expected && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        lookups = hangingLookups();
    }
    return lookups;
}

} // namespace

TEST_CASE("a name that the resolver knows is found through the preloaded library")
{
    const LookupResult result = lookUpBefore(Clock::now() + 10s, "localhost", "80", nullptr);
    CHECK_FALSE(result.unfinished);
    CHECK(result.address);
}

TEST_CASE("a lookup that never ends is started once, however often its name is asked for")
{
    const std::string before = hangingLookups();
    for (int asked = 0; asked < 4; ++asked) {
        const Clock::time_point started = Clock::now();
        const LookupResult result =
            lookUpBefore(started + 100ms, "media.hang.invalid", "8080", nullptr);
        const auto took = Clock::now() - started;
        REQUIRE(result.unfinished);
        CHECK(*result.unfinished == LookupEnd::TimedOut);
        CHECK(took >= 100ms);
        CHECK(took < 2s);
    }
    const std::string once = before + "media.hang.invalid\n";
    CHECK(hangingLookupsOnceThey(once) == once);

    // Another name has a lookup of its own.
    lookUpBefore(Clock::now() + 10ms, "other.hang.invalid", "8080", nullptr);
    const std::string each = once + "other.hang.invalid\n";
    CHECK(hangingLookupsOnceThey(each) == each);
}

TEST_CASE("a raised wakeup ends the wait for a lookup at once")
{
    Wakeup wakeup;
    std::thread raiser([&wakeup] {
        std::this_thread::sleep_for(50ms);
        wakeup.raise();
    });
    const Clock::time_point started = Clock::now();
    const LookupResult result =
        lookUpBefore(started + 60s, "interrupted.hang.invalid", "8080", &wakeup);
    const auto took = Clock::now() - started;
    raiser.join();
    REQUIRE(result.unfinished);
    CHECK(*result.unfinished == LookupEnd::Interrupted);
    CHECK(took < 1s);
}
