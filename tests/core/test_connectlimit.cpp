#include "core/tcpconnection.h"

#include "refusingport.h"
#include "silentport.h"
#include "stopwatch.h"

#include <doctest.h>

#include <optional>
#include <string>

using namespace std::chrono_literals;

inline doctest::String toString(ConnectError error)
{
    switch (error) {
    case ConnectError::HostNotFound:
        return "HostNotFound";
    case ConnectError::Refused:
        return "Refused";
    case ConnectError::TimedOut:
        return "TimedOut";
    case ConnectError::Interrupted:
        return "Interrupted";
    }
    return "ConnectError(?)";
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
