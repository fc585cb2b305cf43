#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class Wakeup;

// Why no connection could be made.
enum class ConnectError
{
    HostNotFound,
    Refused,     // refused, unreachable, or any other failure of the connect itself
    TimedOut,    // resolution and connect together took longer than the limit
    Interrupted, // the wakeup was raised: whoever waited no longer wants the connection
};

// One blocking TCP connection, closed when it goes. The exchange is a handful of system calls:
// anything more (an event loop, socket notifiers, buffering objects) only adds to each cycle.
// Each wait also watches a wakeup, when one is given, and ends as soon as it is raised.
class TcpConnection
{
public:
    struct Opened;

    // Connects to the first address found for the host, asking for IPv4 first and for IPv6
    // only when that finds nothing. The service is the port text as typed: "080" is port 80,
    // "http" is what the system says. Without a limit, resolving and connecting end when the
    // operating system gives up; with one, they are abandoned once it has passed.
    static Opened open(const std::string &host, const std::string &service,
                       std::optional<std::chrono::milliseconds> connectLimit = std::nullopt,
                       const Wakeup *wakeup = nullptr);

    ~TcpConnection();
    TcpConnection(const TcpConnection &) = delete;
    TcpConnection &operator=(const TcpConnection &) = delete;

    bool sendAll(std::string_view bytes);

    // What receive gives when the wakeup was raised.
    static constexpr std::ptrdiff_t kInterrupted = -2;

    // Waits at most `limit` for bytes and reads some into `buffer`: their count, 0 when the
    // peer has closed, -1 when the connection broke or stayed silent for the whole limit.
    std::ptrdiff_t receive(char *buffer, std::size_t size, std::chrono::milliseconds limit);

private:
    TcpConnection(std::intptr_t socket, const Wakeup *wakeup) : m_socket(socket), m_wakeup(wakeup)
    {}

    std::intptr_t m_socket;
    const Wakeup *m_wakeup;
};

struct TcpConnection::Opened
{
    std::unique_ptr<TcpConnection> connection; // null when `error` says why
    ConnectError error = ConnectError::Refused;
};
