#include "nowplaying/abandonable.h"
#include "nowplaying/tcpconnection.h"

#include "refusingport.h"
#include "silentport.h"
#include "stopwatch.h"

#include <doctest.h>

#include <future>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Tells when it is destroyed, unless it was moved from.
struct Tracked
{
    explicit Tracked(std::shared_ptr<std::promise<void>> destroyed)
        : destroyed(std::move(destroyed))
    {}
    Tracked(Tracked &&) = default;
    ~Tracked()
    {
        if (destroyed)
            destroyed->set_value();
    }
    std::shared_ptr<std::promise<void>> destroyed;
};

} // namespace

inline doctest::String toString(ConnectError error)
{
    switch (error) {
    case ConnectError::HostNotFound:
        return "HostNotFound";
    case ConnectError::Refused:
        return "Refused";
    case ConnectError::TimedOut:
        return "TimedOut";
    }
    return "ConnectError(?)";
}

TEST_CASE("work that ends before the deadline gives its result")
{
    const std::optional<std::string> result =
        resultBefore(Clock::now() + 60s, [] { return std::string("found"); });
    CHECK(result == "found");
}

TEST_CASE("work still running at the deadline is abandoned, and its result freed once it ends")
{
    std::promise<void> release;
    const auto destroyed = std::make_shared<std::promise<void>>();
    std::future<void> destruction = destroyed->get_future();
    {
        // The work holds copies only: the caller's things are gone when it goes on.
        const std::string host = "a name server that takes its time";
        const std::optional<Tracked> result = resultBefore(
            Clock::now() + 10ms, [host, destroyed, released = release.get_future().share()] {
                released.wait();
                CHECK(host == "a name server that takes its time");
                return Tracked(destroyed);
            });
        CHECK_FALSE(result);
    }
    CHECK(destruction.wait_for(0s) == std::future_status::timeout);
    release.set_value();
    REQUIRE(destruction.wait_for(60s) == std::future_status::ready);
}

TEST_CASE("why no connection was made")
{
    const RefusingPort refusing;
    const SilentPort silent;
    REQUIRE(silent.port() != 0);
    const struct
    {
        const char *name;
        std::string host;
        std::string port;
        std::optional<std::chrono::milliseconds> limit;
        ConnectError error;
    } rows[] = {
        {"a name that cannot be, without a limit", "no such host", "80", std::nullopt,
         ConnectError::HostNotFound},
        {"a name that cannot be, with a limit", "no such host", "80", 2s,
         ConnectError::HostNotFound},
        {"a refused connect, without a limit", "127.0.0.1", refusing.portText(), std::nullopt,
         ConnectError::Refused},
        {"a refused connect to an address, with a limit", "127.0.0.1", refusing.portText(), 2s,
         ConnectError::Refused},
        {"a refused connect to a name, with a limit", "localhost", refusing.portText(), 2s,
         ConnectError::Refused},
        {"an address that never answers", "127.0.0.1", silent.portText(), 200ms,
         ConnectError::TimedOut},
        {"a name whose address never answers", "localhost", silent.portText(), 200ms,
         ConnectError::TimedOut},
        {"no time at all", "localhost", silent.portText(), 0ms, ConnectError::TimedOut},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            const Stopwatch stopwatch;
            const TcpConnection::Opened opened = TcpConnection::open(row.host, row.port, row.limit);
            const auto took = stopwatch.elapsed();
            CHECK_FALSE(opened.connection);
            CHECK(opened.error == row.error);
            if (row.limit)
                CHECK(took <= *row.limit + kWakeUpSlack);
        }
    }
}
